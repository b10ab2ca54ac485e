/*
 * Assembles the start-up configuration from compiled-in values and the asset set it is given.
 * Small helpers build the window, the updater settings and the icon, and build_context gathers
 * them into one Context. A permissions text that does not parse throws out of build_context, so no
 * partly filled context is returned.
 */
#include "lib/context.hpp"

#include <nlohmann/json.hpp>

#include "config/embedded.hpp"
#include "lib/content_policy.hpp"

namespace quorvale {

using framework::Json;

namespace {

framework::WindowDefinition main_window() {
    framework::WindowDefinition window;
    // Other code compares against this label: update_configuration and
    // require_main_for_float_files refuse any window not called "main". Changing it here alone
    // would lock this window out of those commands.
    window.label = "main";
    window.url = "index.html";
    window.title = "Quorvale";
    window.width = 1280;
    window.height = 800;
    window.min_width = 600;
    window.min_height = 560;
    window.center = false;
    // The page draws its own window chrome.
    window.decorations = false;
    window.shadow = true;
    window.resizable = window.maximizable = window.minimizable = window.closable = true;
    window.visible = true;
    window.focus = window.focusable = true;
    window.drag_drop_enabled = true;
    window.create = true;
    window.incognito = false;  // page storage survives restarts
    window.zoom_hotkeys_enabled = false;
    return window;
}

Json updater_settings() {
    // `Json::array` makes `endpoints` a list even though it holds a single address.
    return Json{
        {"endpoints", Json::array({kUpdateEndpoint})},
        {"pubkey", kUpdatePubkey},
        {"requireSignedVersion", true},
        {"windows", Json{{"installMode", "passive"}}},
    };
}

std::optional<framework::Icon> default_icon() {
    EmbeddedIcon embedded = embedded_app_icon();
    // RGBA takes four bytes per pixel, so a 32 by 32 icon must have exactly 4096 bytes. The sizes
    // are checked to be positive first, and the width is widened before multiplying so that the
    // product is not computed in a narrower type. A mismatch means no icon, not a failed start.
    if (embedded.width < 1 || embedded.height < 1 ||
        embedded.rgba.size() != static_cast<std::size_t>(embedded.width) * embedded.height * 4)
        return std::nullopt;
    return framework::Icon{embedded.width, embedded.height, {embedded.rgba.begin(), embedded.rgba.end()}};
}

}  // namespace

// Turns groups of windows and commands into a lookup by command. Keys are read with `at`, which
// throws when one is missing, so an incomplete document is rejected, not read as empty.
framework::Permissions parse_permissions(std::string_view json_text) {
    const Json document = Json::parse(json_text);
    framework::Permissions permissions;
    for (const Json& group : document.at("grants")) {
        framework::PermissionGrant grant;
        grant.local = true;
        grant.windows = group.at("windows").get<std::vector<std::string>>();
        // Each command of the group gets its own copy of the grant. A command named in two groups
        // collects two grants; the second does not replace the first.
        for (const Json& command : group.at("commands"))
            permissions.grants[command.get<std::string>()].push_back(grant);
    }
    for (const auto& [facility, scope] : document.at("scopes").items()) {
        // Both lists must be present for each facility, even when empty.
        framework::Scope& target = permissions.scopes[facility];
        target.allow = scope.at("allow").get<std::vector<Json>>();
        target.deny = scope.at("deny").get<std::vector<Json>>();
    }
    return permissions;
}

framework::Context build_context(framework::AssetSet assets) {
    framework::Context context;
    framework::Config& config = context.config;
    config.product_name = "Quorvale";
    config.version = "1.2.2";
    config.identifier = "app.quorvale.reader";
    config.windows = {main_window()};
    config.with_global_bridge = true;
    // Every page document is untrusted content's host: it runs only the
    // page's own files (and its own inline scripts, by hash).
    config.security.content_security_policy = content_security_policy(compiled_content_policy(), assets);
    config.security.freeze_prototype = false;
    config.plugins["updater"] = updater_settings();
    config.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                              "icons/icon.ico"};

    // Moved only now, because computing the content policy above still reads the HTML files from
    // `assets`.
    context.assets = std::move(assets);
    context.default_icon = default_icon();
    // Repeats the version of `config.version` in parts, "1.2.2" as 1, 2, 2, so the two must change
    // together.
    context.package = framework::PackageIdentity{
        .name = "Quorvale",
        .version = framework::SemVer{1, 2, 2},
        .authors = "Quorvale",
        .description = "Quorvale \u2014 quiet desktop Markdown reader",
        .package_name = "quorvale-app",
    };
    context.permissions = parse_permissions(compiled_permissions_json());
    return context;
}

}  // namespace quorvale
