// Which built-in "plugin:" commands a window may call, and the scopes that
// limit file access and link opening.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace framework {

struct PermissionGrant {
    bool local = true;                       // granted to pages from the asset set only
    std::vector<std::string> windows;        // window-label patterns, "*" = any run of characters
    std::vector<std::string> webviews;
};

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct Permissions {
    std::map<std::string, std::vector<PermissionGrant>> grants;  // "plugin:window|minimize" -> entries
    std::map<std::string, Scope> scopes;                          // "fs", "opener"
};

// "*" stands for any run of characters; the whole text must match.
bool glob_match(std::string_view pattern, std::string_view text);

// Empty when the call may go ahead; otherwise "Command {key} not allowed by ACL".
std::string check_permission(const Permissions& permissions, std::string_view key,
                             std::string_view window_label, bool local_page = true);

// Whether a view shows its own entry document (at any fragment): only that
// document speaks for its window.
bool shows_entry_document(std::string_view view_uri, std::string_view entry_uri);

}  // namespace framework

#include <filesystem>

#include "framework/folders.hpp"

namespace framework {

// The opener's link scope: entries {"url": pattern}; the whole address must
// match an allowed pattern and no denied one.
bool url_in_scope(const Scope& scope, std::string_view url);

// The file scope: entries {"path": pattern} whose leading variable ($APPCONFIG,
// $APPDATA, $APPLOCALDATA, $APPCACHE, $APPLOG) names one of the folders; a
// trailing "/*" takes in direct children, "/**" everything below. Denied
// entries win. Relative paths and paths with ".." are never in scope.
bool path_in_scope(const Scope& scope, const std::filesystem::path& path, const AppFolders& folders);

// Whether a view shows its own entry document (at any fragment): only that
// document speaks for its window.
bool shows_entry_document(std::string_view view_uri, std::string_view entry_uri);

}  // namespace framework
