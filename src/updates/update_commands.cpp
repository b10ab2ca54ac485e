/*
 * Binds the two update commands to the running application. Each body checks the calling window
 * first, then whether updates are configured, and only then passes the plugin settings, the
 * running version, the pending slot and the hooks on to the updater. The slot lives in the
 * application's state, so a check and a later install share it.
 */
#include "updates/update_commands.hpp"

#include <memory>

#include "lib/command_table.hpp"

namespace quorvale {

namespace {

PendingUpdate& pending_of(framework::App& app) {
    auto pending = app.state<PendingUpdate>();
    if (!pending) throw framework::CommandError(kUpdateStateUnavailable);
    return *pending;
}

void require_main(const framework::Invocation& invocation) {
    if (invocation.window() != "main") throw framework::CommandError(kMainWindowOnly);
}

}  // namespace

framework::Json check_update_body(framework::App& app, framework::Invocation& invocation, const UpdaterHooks& hooks) {
    require_main(invocation);
    const auto& plugins = app.plugin_config();
    // An unconfigured updater is an ordinary answer here, while install_update_body throws for it.
    if (!is_updater_configured(plugins)) return framework::Json{{"available", false}, {"version", nullptr}};
    return run_update_check(plugins, app.context().config.version, pending_of(app), hooks);
}

framework::Json install_update_body(framework::App& app, framework::Invocation& invocation,
                                    const UpdaterHooks& hooks) {
    require_main(invocation);
    const auto& plugins = app.plugin_config();
    if (!is_updater_configured(plugins)) throw framework::CommandError(kUpdatesNotConfigured);
    return run_update_install(plugins, app.context().config.version, pending_of(app), hooks);
}

void install_update_commands(UpdaterHooks hooks) {
    // One const copy serves both closures and lives as long as either of them does.
    auto shared = std::make_shared<const UpdaterHooks>(std::move(hooks));
    set_command_body("check_update", [shared](framework::App& app, framework::Invocation& invocation) {
        return check_update_body(app, invocation, *shared);
    });
    set_command_body("install_update", [shared](framework::App& app, framework::Invocation& invocation) {
        return install_update_body(app, invocation, *shared);
    });
}

}  // namespace quorvale
