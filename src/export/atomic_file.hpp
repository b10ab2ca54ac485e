// Replacing a file whole: the bytes go to a new file in the same folder,
// which is then renamed over the target. A failed or interrupted write
// leaves the old file as it was and no temporary file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale {

// Nothing on success, else the system's error text.
std::optional<std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quorvale
