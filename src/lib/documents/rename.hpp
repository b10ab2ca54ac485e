// Renaming a loaded document inside its own folder: the only change the
// program ever makes to a document on disk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "lib/documents/loader.hpp"

namespace quorvale {

// Most bytes of a typed name, before an extension is added.
inline constexpr std::size_t kMaxRenameBytes = 240;

struct RenamedFile {
    std::string name;
    std::string path;
};
framework::Json to_json(const RenamedFile& file);

// White space trimmed at both ends, then trailing "." and " " removed.
std::string clean_rename_name(std::string_view typed);

// The refusal text for a cleaned name (length, characters, reserved device
// names), or nothing when the name may be used.
std::optional<std::string> rename_name_error(std::string_view cleaned);

// The file name a cleaned name becomes next to `current_path`: kept as typed
// when it ends in .md, .markdown or .txt, else given the current extension.
std::string renamed_file_name(std::string_view cleaned, std::string_view current_path);

// Renames `path` (which must be in `loaded`) to the typed `name` in its own
// folder. The kernel refuses an existing target, so nothing else is ever
// replaced. Throws framework::CommandError with the failure's text; a failure
// changes nothing. `before_disk` runs after every check, just before the disk
// step (tests use it to race the rename).
RenamedFile rename_loaded_file(const std::string& path, const std::string& name, LoadedPaths& loaded,
                               const std::function<void()>& before_disk = {});

// Page command `rename_markdown` {path, name}: main window only.
framework::Json rename_markdown_body(framework::App& app, const framework::Invocation& invocation);

}  // namespace quorvale
