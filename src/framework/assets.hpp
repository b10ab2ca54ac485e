// The page files compiled into the executable, stored brotli-compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct AssetEntry {
    std::string_view path;        // "/index.html"
    std::span<const std::uint8_t> compressed;  // brotli stream
    std::size_t size = 0;         // decompressed size
};

class AssetSet {
public:
    AssetSet() = default;
    explicit AssetSet(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {}

    // `path` as requested: "/index.html", "index.html", "/vendor/a.js?x" ...
    // Paths that leave the root ("..") or name nothing answer nullopt.
    const AssetEntry* find(std::string_view path) const;
    // Decompressed bytes of an entry.
    static std::optional<std::string> read(const AssetEntry& entry);
    const std::vector<AssetEntry>& entries() const { return entries_; }

private:
    std::vector<AssetEntry> entries_;
};

// A content type that suits the file name's extension ("text/html; charset=utf-8", "font/woff2", ...).
std::string content_type_for(std::string_view path);

// The asset set generated at build time from page/.
AssetSet embedded_assets();

}  // namespace framework
