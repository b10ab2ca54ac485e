// The one loader every document read from disk goes through.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "framework/app.hpp"
#include "framework/command.hpp"

namespace quorvale {

// One loaded document: `name` is the last component, `path` the path as it
// was passed, both as UTF-8 text.
struct OpenedFile {
    std::string name;
    std::string content;
    std::string path;
};
framework::Json to_json(const OpenedFile& file);

// Every path loaded in this run, in the form it was passed; renaming may only
// touch these. Compared component by component, byte for byte.
class LoadedPaths {
public:
    void insert(const std::string& path);
    bool contains(const std::string& path) const;
    // Swaps `from` for `to`; false when `from` was never loaded.
    bool replace(const std::string& from, const std::string& to);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> paths_;  // path_key -> path as passed
};
inline LoadedPaths LOADED_PATHS;

inline constexpr const char* kNameNotUtf8 = "File name is not valid UTF-8";

// Loads one Markdown or text file. Throws framework::CommandError with the
// failure's sentence (the loader's own, or the system's message followed by
// " (os error N)").
OpenedFile load_document_file(const std::string& path);

// Page command `open_recent_file` {path}.
framework::Json open_recent_file_body(framework::App& app, const framework::Invocation& invocation);

}  // namespace quorvale
