// Paths as the shell compares them. On Linux a path is a byte string: only
// "/" separates, and letter case always counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale {

// Absolute means rooted: it begins with "/".
bool is_absolute_path(std::string_view path);

// The form two paths share when they name the same place component by
// component: repeated separators, "." components and a trailing separator do
// not count; everything else is compared byte for byte.
std::string path_key(std::string_view path);

struct PathKeyLess {
    bool operator()(const std::string& a, const std::string& b) const { return path_key(a) < path_key(b); }
};

// The last component, or nothing when the path ends in a root or in "..".
std::optional<std::string> path_file_name(std::string_view path);

// The file name's extension in ASCII lower case: the part after its last
// ".", none when the name has no "." or only a leading one (".md").
std::optional<std::string> lower_extension(std::string_view path);

}  // namespace quorvale
