/*
 * Splits byte-string paths at "/" and builds the other answers on that split. `components` drops
 * empty parts and inner "." parts, `path_key` joins what is left into a comparable form, and the
 * name and extension come from the last part. The disk is not consulted, so ".." stays as text and
 * links are not resolved.
 */
#include "lib/documents/paths.hpp"

#include "framework/text.hpp"

#include <vector>

namespace quorvale {
namespace {

// The views point into the caller's text and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        // A leading "." of a relative path is kept, as it names where to start.
        if (!part.empty() && (part != "." || (i == 0 && !parts.size()))) parts.push_back(part);
        i = end + 1;
    }
    return parts;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    // `components` loses the root, so it is put back here: "/a//./b/" gives "/a/b", while "a/b"
    // gains no slash.
    if (is_absolute_path(path)) key.push_back('/');
    bool first = true;
    for (std::string_view part : components(path)) {
        if (!first) key.push_back('/');
        key.append(part);
        first = false;
    }
    return key;
}

std::optional<std::string> path_file_name(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back() == ".." || parts.back() == ".") return std::nullopt;
    return std::string(parts.back());
}

std::optional<std::string> lower_extension(std::string_view path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return framework::ascii_lower(name->substr(dot + 1));
}

}  // namespace quorvale
