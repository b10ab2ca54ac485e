// The permission check for built-in page commands, and the two scopes.
#include <gtest/gtest.h>

#include "framework/permissions.hpp"

using framework::PermissionGrant;
using framework::Permissions;

namespace {

// The program's three grant groups, in the shape the context carries them.
Permissions grants() {
    // The two label lists differ only in pdf-export: that window may read the version or listen to
    // events, but gets none of the commands that close, minimize, drag or maximize a window.
    const std::vector<std::string> page_wide{"float-*", "main", "pdf-export"};
    const std::vector<std::string> controls{"float-*", "main"};
    Permissions p;
    for (const char* key : {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
                            "plugin:opener|open_url", "plugin:fs|read_text_file"}) {
        p.grants[key] = {PermissionGrant{true, page_wide, {}}};
    }
    for (const char* key : {"plugin:window|close", "plugin:window|minimize", "plugin:window|start_dragging",
                            "plugin:window|toggle_maximize"}) {
        p.grants[key] = {PermissionGrant{true, controls, {}}};
    }
    // Two grants under one key: a single matching grant is enough. The label pdf-export matches
    // only the first, main matches both, and either way the command is allowed.
    p.grants["plugin:window|is_maximized"] = {PermissionGrant{true, page_wide, {}}, PermissionGrant{true, controls, {}}};
    p.grants["plugin:process|restart"] = {PermissionGrant{true, {"main"}, {}}};
    return p;
}

}  // namespace

TEST(GlobMatch, StarIsAnyRunAndTheWholeTextMustMatch) {
    // A star may take an empty run, so float-* accepts float- but not float, which lacks the dash.
    // In a*b*c against aXbYbc the stars can take X and Yb; aXbYbd fails because the pattern has to
    // end on the last character. A question mark in the text is an ordinary character.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"float-*", "float-", true},       {"float-*", "float-3f2a", true}, {"float-*", "float", false},
        {"float-*", "xfloat-1", false},    {"main", "main", true},          {"main", "main2", false},
        {"main", "Main", false},           {"*", "", true},                 {"a*b*c", "aXbYbc", true},
        {"a*b*c", "aXbYbd", false},        {"https://*", "https://x.org/a?b", true},
        {"https://*", "http://x.org", false}, {"", "", true},               {"", "a", false},
    };
    for (const auto& [pattern, text, expected] : cases) {
        EXPECT_EQ(framework::glob_match(pattern, text), expected) << pattern << " vs " << text;
    }
}

TEST(CheckPermission, GrantsByWindowLabel) {
    const Permissions p = grants();
    // A key with no grants at all, such as plugin:updater|check, is refused even for main. An
    // empty label matches none of the patterns and is refused as well.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"plugin:window|minimize", "main", true},
        {"plugin:window|minimize", "float-abc", true},
        {"plugin:window|minimize", "float-", true},
        {"plugin:window|close", "pdf-export", false},
        {"plugin:window|minimize", "pdf-export", false},
        {"plugin:window|toggle_maximize", "pdf-export", false},
        {"plugin:window|start_dragging", "pdf-export", false},
        {"plugin:window|is_maximized", "pdf-export", true},
        {"plugin:app|version", "pdf-export", true},
        {"plugin:event|listen", "pdf-export", true},
        {"plugin:process|restart", "main", true},
        {"plugin:process|restart", "float-1", false},
        {"plugin:updater|check", "main", false},
        {"plugin:window|minimize", "mainx", false},
        {"plugin:window|minimize", "", false},
    };
    for (const auto& [key, label, allowed] : cases) {
        // An empty string means allowed; a refusal is the message itself, with the command key in
        // it but not the window label.
        const std::string result = framework::check_permission(p, key, label);
        if (allowed) EXPECT_EQ(result, "") << key << " from " << label;
        else EXPECT_EQ(result, std::string("Command ") + key + " not allowed by ACL") << key << " from " << label;
    }
}

TEST(CheckPermission, RemotePagesGetNothingFromLocalGrants) {
    // The same key and label pass for a local page, so the false in the last argument alone causes
    // the refusal. Calls that leave it out are treated as local.
    EXPECT_EQ(framework::check_permission(grants(), "plugin:app|version", "main", false),
              "Command plugin:app|version not allowed by ACL");
}

TEST(OpenerScope, OnlyTheFourLinkSchemes) {
    framework::Scope scope;
    // A scope entry maps a field name to a pattern. url_in_scope works with entries under url,
    // path_in_scope with entries under path.
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) scope.allow.push_back({{"url", url}});
    EXPECT_TRUE(framework::url_in_scope(scope, "https://example.org/a"));
    EXPECT_TRUE(framework::url_in_scope(scope, "mailto:someone@example.org"));
    EXPECT_TRUE(framework::url_in_scope(scope, "tel:+123"));
    EXPECT_FALSE(framework::url_in_scope(scope, "file:///etc/passwd"));
    EXPECT_FALSE(framework::url_in_scope(scope, "ftp://example.org"));
    EXPECT_FALSE(framework::url_in_scope(scope, "javascript:alert(1)"));
    EXPECT_FALSE(framework::url_in_scope(scope, " https://example.org"));
    scope.deny.push_back({{"url", "https://blocked.example/*"}});
    EXPECT_FALSE(framework::url_in_scope(scope, "https://blocked.example/x"));
}

TEST(FsScope, AppFoldersAndBelowButNeverTheWebViewProfile) {
    framework::AppFolders folders{"/home/u/.config/app.quorvale.reader", "/home/u/.local/share/app.quorvale.reader",
                                  "/home/u/.local/share/app.quorvale.reader", "/home/u/.cache/app.quorvale.reader",
                                  "/home/u/.local/share/app.quorvale.reader/logs"};
    framework::Scope scope;
    for (const char* base : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
        scope.allow.push_back({{"path", base}});
        scope.allow.push_back({{"path", std::string(base) + "/**"}});
    }
    // For the same reason the EBWebView folder itself stays in scope while its contents do not.
    // $APPDATA and $APPLOCALDATA name the same folder here, so the deny entry must also beat the
    // allow entry written with the other variable.
    scope.deny.push_back({{"path", "$APPLOCALDATA/EBWebView/**"}});
    // Two rows start with an allowed folder and are still refused because of a .. or . step in the
    // path. The readerX row shows that a folder name has to match up to a separator, not just as a
    // prefix.
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/.local/share/app.quorvale.reader", true},
        {"/home/u/.local/share/app.quorvale.reader/notes/a.json", true},
        {"/home/u/.config/app.quorvale.reader/settings.json", true},
        {"/home/u/.cache/app.quorvale.reader/x", true},
        {"/home/u/.local/share/app.quorvale.reader/EBWebView", true},
        {"/home/u/.local/share/app.quorvale.reader/EBWebView/data/localstorage", false},
        {"/home/u/Documents/notes.md", false},
        {"/home/u/.local/share/app.quorvale.reader/../secret", false},
        {"/home/u/.local/share/app.quorvale.reader/./x", false},
        {"/home/u/.local/share/app.quorvale.readerX/x", false},
        {"relative/path", false},
    };
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(framework::path_in_scope(scope, path, folders), allowed) << path;
    }
}

TEST(FsScope, SingleStarTakesDirectChildrenOnly) {
    // Five different folders, so that a variable replaced by the wrong one shows up: $APPDATA
    // stands for /d, and /l/a is refused.
    framework::AppFolders folders{"/c", "/d", "/l", "/k", "/g"};
    framework::Scope scope;
    scope.allow.push_back({{"path", "$APPDATA/*"}});
    // A variable that is not known raises no error and simply allows nothing.
    scope.allow.push_back({{"path", "$UNKNOWN/**"}});
    EXPECT_TRUE(framework::path_in_scope(scope, "/d/a", folders));
    EXPECT_FALSE(framework::path_in_scope(scope, "/d", folders));
    EXPECT_FALSE(framework::path_in_scope(scope, "/d/a/b", folders));
    EXPECT_FALSE(framework::path_in_scope(scope, "/l/a", folders));
    framework::AppFolders unknown{};  // no home: variables name nothing
    EXPECT_FALSE(framework::path_in_scope(scope, "/d/a", unknown));
}
