/*
 * Works on paths purely as text, without touching the disk, so the extension rules also serve
 * files that do not exist yet.
 */
#include "export/save_target.hpp"

#include "framework/text.hpp"
#include "lib/documents/dialogs.hpp"

namespace quorvale {

namespace {

std::string_view last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> last_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    const auto dot = name.rfind('.');
    // An extension may be empty: `a.` answers an empty string, not nothing.
    if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

// `three` must be given in lower case, since only the path's side is lowered.
bool has_extension(std::string_view path, std::string_view three) {
    const auto extension = last_extension(path);
    return extension && extension->size() == 3 && framework::ascii_lower(*extension) == three;
}

std::string chosen_local_path(const std::string& chosen) {
    if (chosen.rfind("file:", 0) != 0) return chosen;
    if (auto path = file_url_to_path(chosen)) return *path;
    throw framework::CommandError("URL is not a valid path");
}

std::string with_extension(std::string_view path, std::string_view extension) {
    std::string out(path);
    // With `pdf`, `a..txt` loses `.txt`, then the spare dot, and ends as `a.pdf`.
    if (last_extension(path)) out.erase(out.rfind('.'));
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out + "." + std::string(extension);
}

}  // namespace quorvale
