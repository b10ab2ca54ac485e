/*
 * Checks the application context that build_context puts together: the configuration, the updater
 * settings, the icon, and what each window is permitted to call. The tests read one shared context
 * and never change it, so they can run in any order. Expected values are written out here, so a
 * change to the configuration or to the grants has to be made in both places; the updater key is
 * instead worked out again from the committed key file.
 */
#include "lib/context.hpp"

#include "config/embedded.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "updates/update_config.hpp"

using framework::check_permission;
using framework::Json;

namespace {

const framework::Context& context() {
    // A function-local static is built once, on the first call, and lives to the end of the
    // process, so the references the tests take into it stay valid.
    static const framework::Context built = quorvale::build_context(framework::AssetSet{});
    return built;
}

TEST(Context, CarriesTheCompiledConfiguration) {
    const auto& config = context().config;
    EXPECT_EQ(config.product_name, "Quorvale");
    EXPECT_EQ(config.version, "1.2.2");
    EXPECT_EQ(config.identifier, "app.quorvale.reader");
    EXPECT_TRUE(config.with_global_bridge);
    ASSERT_TRUE(config.security.content_security_policy);
    // The asset set is empty, so there is no inline script whose hash could be added, and the
    // policy equals the compiled text.
    EXPECT_EQ(*config.security.content_security_policy, quorvale::compiled_content_policy());
    EXPECT_FALSE(config.security.freeze_prototype);

    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Quorvale");
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 800));
    EXPECT_EQ(main.min_width, 600);
    EXPECT_EQ(main.min_height, 560);
    EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.shadow && main.resizable && main.visible && main.drag_drop_enabled && main.create);
    EXPECT_FALSE(main.incognito || main.center || main.fullscreen || main.transparent || main.always_on_top);

    const auto& package = context().package;
    EXPECT_EQ(package.name, "Quorvale");
    EXPECT_EQ(std::tuple(package.version.major, package.version.minor, package.version.patch), std::tuple(1, 2, 2));
    EXPECT_EQ(package.description, "Quorvale \xe2\x80\x94 quiet desktop Markdown reader");
    // Counted in bytes: the dash takes three in UTF-8, so 40 characters make 42. A dash damaged by
    // a wrong source encoding would show here.
    EXPECT_EQ(package.description.size(), 42u);
    EXPECT_EQ(package.package_name, "quorvale-app");
}

TEST(Context, UpdaterSettingsCarryTheRealKey) {
    const auto& plugins = context().config.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    const Json& updater = plugins.at("updater");
    EXPECT_EQ(updater.size(), 4u);
    EXPECT_EQ(updater["endpoints"], Json::array({"https://updates.quorvale.app/updates/latest.json"}));
    EXPECT_EQ(updater["requireSignedVersion"], true);
    EXPECT_EQ(updater["windows"], (Json{{"installMode", "passive"}}));
    const std::string pubkey = updater["pubkey"];
    // Base64 writes four characters for every three bytes, so 152 characters are 38 groups and
    // stand for 112 to 114 bytes of key file.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(quorvale::is_updater_configured(plugins));

    // The compiled key is the committed public key file, base64-encoded.
    std::ifstream file(std::string(QUORVALE_SOURCE_DIR) + "/config/update-key.pub", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded, bytes = text.str();
    // Three bytes are joined into 24 bits and cut into four 6-bit digits, highest first. The file
    // starts with "unt", or 0x756e74, which splits into 29, 22, 57 and 52 and gives "dW50".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Without the cast a byte of 0x80 or more could be negative as a char, and its sign bits
        // would spill over the rest of n.
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        encoded += digits[n >> 18 & 63];
        encoded += digits[n >> 12 & 63];
        // In a short last group the absent bytes count as zero bits and their digits become '=':
        // one byte left over gives two digits and "==", two bytes give three digits and "=".
        encoded += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        encoded += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    EXPECT_EQ(pubkey, encoded);
    // rfind from position 0 can match only at the start, so this tests the prefix. A key file that
    // cannot be opened leaves bytes empty and fails both this check and the one before.
    EXPECT_EQ(bytes.rfind("untrusted comment: minisign public key ", 0), 0u);
}

TEST(Context, DefaultIconIsTheApplicationIcon) {
    ASSERT_TRUE(context().default_icon);
    const auto& icon = *context().default_icon;
    EXPECT_EQ(icon.width, 128);
    EXPECT_EQ(icon.height, 128);
    ASSERT_EQ(icon.rgba.size(), 128u * 128u * 4u);
    // Transparent corners, an opaque middle.
    EXPECT_EQ(icon.rgba[3], 0);
    // Pixels lie row by row, four bytes each with alpha last. Row 64, column 64 is pixel 8256, so
    // its alpha is at byte 33027.
    EXPECT_EQ(icon.rgba[(64 * 128 + 64) * 4 + 3], 255);
}

TEST(Permissions, ResolvedGrants) {
    const auto& grants = context().permissions.grants;
    std::size_t entries = 0;
    // Keys and entries are counted apart because a command can be granted more than once. The two
    // extra entries belong to is_maximized and read_text_file_lines_next, which have two each.
    for (const auto& [key, list] : grants) entries += list.size();
    EXPECT_EQ(grants.size(), 109u);
    EXPECT_EQ(entries, 111u);

    using Windows = std::vector<std::string>;
    // The order of the labels matters, since the lists are compared as vectors.
    const Windows page_wide{"float-*", "main", "pdf-export"}, control{"float-*", "main"};
    ASSERT_EQ(grants.at("plugin:window|is_maximized").size(), 2u);
    EXPECT_EQ(grants.at("plugin:window|is_maximized")[0].windows, page_wide);
    EXPECT_EQ(grants.at("plugin:window|is_maximized")[1].windows, control);
    EXPECT_EQ(grants.at("plugin:fs|read_text_file_lines_next").size(), 2u);
    EXPECT_EQ(grants.at("plugin:window|minimize").at(0).windows, control);
    EXPECT_EQ(grants.at("plugin:process|restart").at(0).windows, Windows{"main"});
    EXPECT_EQ(grants.at("plugin:app|version").at(0).windows, page_wide);
    for (const auto& [key, list] : grants)
        for (const auto& grant : list) {
            EXPECT_TRUE(grant.local) << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
        }
    // Per facility, the page-wide grant's size.
    std::map<std::string, int> per_facility;
    // Only the first entry of a key is looked at, so a second grant does not count twice. The name
    // starts after the 7 characters of "plugin:": in "plugin:fs|read_text_file_lines_next" the bar
    // is at 9, which leaves the two letters "fs".
    for (const auto& [key, list] : grants)
        if (list.at(0).windows == page_wide) ++per_facility[key.substr(7, key.find('|') - 7)];
    EXPECT_EQ(per_facility, (std::map<std::string, int>{{"app", 8}, {"dialog", 3}, {"event", 4}, {"fs", 7},
                                                         {"image", 5}, {"menu", 22}, {"opener", 2}, {"path", 8},
                                                         {"resources", 1}, {"tray", 12}, {"webview", 4},
                                                         {"window", 28}}));
}

// Through the framework's check (its minimal stand-in until the framework's own lands).
TEST(Permissions, CheckByWindowLabel) {
    const auto& permissions = context().permissions;
    struct Case {
        const char* key;
        const char* window;
        bool allowed;
    };
    // "float-" passes because the star in float-* may stand for nothing, while "Main" fails
    // because labels are compared with their case. The updater check is refused even to the main
    // window.
    const Case cases[] = {
        {"plugin:window|minimize", "float-abc", true},
        {"plugin:window|close", "float-", true},
        {"plugin:window|start_dragging", "main", true},
        {"plugin:window|toggle_maximize", "pdf-export", false},
        {"plugin:window|close", "pdf-export", false},
        {"plugin:window|is_maximized", "pdf-export", true},
        {"plugin:app|version", "pdf-export", true},
        {"plugin:event|listen", "pdf-export", true},
        {"plugin:process|restart", "main", true},
        {"plugin:process|restart", "float-abc", false},
        {"plugin:updater|check", "main", false},
        {"plugin:opener|open_url", "other", false},
        {"plugin:window|minimize", "Main", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " from " + c.window);
        // An empty string means allowed; a refusal names the command but not the window.
        std::string refusal = check_permission(permissions, c.key, c.window);
        EXPECT_EQ(refusal, c.allowed ? "" : std::string("Command ") + c.key + " not allowed by ACL");
    }
    // Pages from an address are granted nothing.
    EXPECT_NE(check_permission(permissions, "plugin:app|version", "main", false), "");
}

TEST(Permissions, GlobalScopes) {
    const auto& scopes = context().permissions.scopes;
    ASSERT_EQ(scopes.size(), 2u);
    const auto& fs = scopes.at("fs");
    // An assertion that stops the test, because index 14 below is valid only with all fifteen
    // entries present.
    ASSERT_EQ(fs.allow.size(), 15u);
    EXPECT_EQ(fs.allow[0], (Json{{"path", "$APPCONFIG"}}));
    EXPECT_EQ(fs.allow[14], (Json{{"path", "$APPLOG/**"}}));
    EXPECT_EQ(fs.deny, (std::vector<Json>{Json{{"path", "$APPLOCALDATA/EBWebView/**"}}}));
    const auto& opener = scopes.at("opener");
    EXPECT_EQ(opener.allow, (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
    EXPECT_TRUE(opener.deny.empty());
}

}  // namespace
