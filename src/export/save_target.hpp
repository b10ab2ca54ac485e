// Where a save dialog's answer points, and the extension rules of saving.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace quorvale {

// The extension of the path's last component: none for a component without
// a ".", one whose only "." is its first character, and "..".
std::optional<std::string> last_extension(std::string_view path);

// True when the extension is exactly `three`, ASCII letters in any case.
bool has_extension(std::string_view path, std::string_view three);

// A dialog's answer as a local path; a "file:" URL naming no local file
// throws CommandError.
std::string chosen_local_path(const std::string& chosen);

// The path with its extension set to `extension` (replaced, or added).
std::string with_extension(std::string_view path, std::string_view extension);

}  // namespace quorvale
