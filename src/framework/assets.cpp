/*
 * Finds page files by the path a page asks for, unpacks them and names their content type. find()
 * turns the request into one canonical path and compares it with the stored entries; read() then
 * decompresses the chosen entry into a new string on every call. content_type_for() goes by the
 * name alone and needs no entry.
 */
#include "framework/assets.hpp"

#include "framework/text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace framework {

namespace {

// "/a/b" with no "..", "." or empty segment and no NUL or backslash.
bool is_clean(std::string_view path) {
    if (path.size() < 2 || path[0] != '/') return false;
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
    size_t start = 1;
    // The <= allows one more pass after a trailing slash: for "/a/" start becomes 3, the segment
    // is empty and the path is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

const AssetEntry* AssetSet::find(std::string_view path) const {
    // Cut before decoding, so that an encoded "%3F" stays part of the file name instead of
    // starting a query.
    const size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos) path = path.substr(0, cut);
    auto decoded = percent_decode(path);
    if (!decoded) return nullptr;
    if (decoded->empty() || (*decoded)[0] != '/') *decoded = "/" + *decoded;
    // Checked after decoding, so "%2e%2e" is judged as the ".." it stands for. An empty request
    // has become "/" by now and fails here too.
    if (!is_clean(*decoded)) return nullptr;
    for (const AssetEntry& entry : entries_) {
        // The pointer refers to an element of this set's own vector, so it must not outlive the
        // set.
        if (entry.path == *decoded) return &entry;
    }
    return nullptr;
}

std::optional<std::string> AssetSet::read(const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    // Holds the buffer's capacity going in and the bytes written coming out; a count below
    // entry.size also fails the read.
    size_t size = entry.size;
    // An empty file still has a (tiny) brotli stream; a zero-size buffer is fine.
    const auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &size,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
    return out;
}

std::string content_type_for(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searched in the last segment only, so the dot in "/a.b/readme" does not start an extension.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"map", "application/json"},
        {"wasm", "application/wasm"},
    };
    for (const auto& [known, type] : kTypes) {
        if (ext == known) return type;
    }
    return "application/octet-stream";
}

}  // namespace framework
