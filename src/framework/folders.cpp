/*
 * Works out the application's folders from environment variables, with the user's home folder as
 * the fallback base. The lookups only build paths and create nothing on disk; a base that cannot
 * be found travels up as nullopt and ends as an empty folder or an empty result.
 */
#include "framework/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace framework {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (!value || !*value) return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    // Used when HOME gives no absolute path. The passwd entry lives in storage that later calls
    // may overwrite, so its folder is copied into a path at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
    if (auto dir = absolute_env(variable)) return dir;
    if (auto home = home_dir()) return *home / fallback;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> local_app_data_dir() {
    if (auto dir = absolute_env("LOCALAPPDATA")) return dir;
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

AppFolders app_folders(const std::string& identifier) {
    AppFolders folders;
    if (auto base = xdg_dir("XDG_CONFIG_HOME", ".config")) folders.config = *base / identifier;
    if (auto base = xdg_dir("XDG_DATA_HOME", ".local/share")) folders.data = *base / identifier;
    // Without LOCALAPPDATA this is the same base as for data, so both folders coincide.
    if (auto base = local_app_data_dir()) {
        folders.local_data = *base / identifier;
        // Set only along with local_data; appended to an empty path it would be the relative
        // folder "logs".
        folders.log = folders.local_data / "logs";
    }
    if (auto base = xdg_dir("XDG_CACHE_HOME", ".cache")) folders.cache = *base / identifier;
    return folders;
}

std::optional<fs::path> webview_profile_dir(const std::string& identifier) {
    auto base = local_app_data_dir();
    if (!base) return std::nullopt;
    return *base / identifier / "EBWebView";
}

}  // namespace framework
