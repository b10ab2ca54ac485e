// Where the application keeps its own files on this system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace framework {

// The user's local application data folder: $LOCALAPPDATA when set, else
// $XDG_DATA_HOME, else ~/.local/share. Relative values are ignored. Nothing
// when no home folder is known.
std::optional<std::filesystem::path> local_app_data_dir();

// The application's five folders, each named by the application identifier.
// A folder is empty when its base is unknown.
struct AppFolders {
    std::filesystem::path config;      // $APPCONFIG
    std::filesystem::path data;        // $APPDATA
    std::filesystem::path local_data;  // $APPLOCALDATA
    std::filesystem::path cache;       // $APPCACHE
    std::filesystem::path log;         // $APPLOG
};
AppFolders app_folders(const std::string& identifier);

// The web view's profile folder: {local data}/{identifier}/EBWebView.
std::optional<std::filesystem::path> webview_profile_dir(const std::string& identifier);

}  // namespace framework
