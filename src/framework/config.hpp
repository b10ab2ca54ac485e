// What an application hands the framework at start: configuration, page
// files, icon, package information, permissions and page scripts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/assets.hpp"
#include "framework/permissions.hpp"

namespace framework {

using Json = nlohmann::json;

struct WindowDefinition {
    std::string label;
    std::string url = "index.html";  // path inside the asset set
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height, max_width, max_height;
    std::optional<int> x, y;
    bool center = false;
    bool decorations = true;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool drag_drop_enabled = true;
    bool create = true;  // created by the framework at start-up
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    // "#RRGGBB" for the window and its web view before the page paints.
    std::optional<std::string> background_color;
    // Scripts run in this window's page before the page's own, after the
    // global page scripts (for example a window's role payload).
    std::vector<std::string> initialization_scripts;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    static std::optional<SemVer> parse(const std::string& text);
    std::string to_string() const;
};

struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;  // none: no header is sent
    bool freeze_prototype = false;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    bool with_global_bridge = true;
    SecuritySettings security;
    std::map<std::string, Json> plugins;  // facility name -> its settings
    std::vector<std::string> packaging_icons;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Context {
    Config config;
    AssetSet assets;
    std::optional<Icon> default_icon;
    PackageIdentity package;
    Permissions permissions;
    // Further global page scripts, run in every page right after the
    // framework's own bridge (which is built in, not listed here).
    std::vector<std::string> page_scripts;
};

}  // namespace framework
