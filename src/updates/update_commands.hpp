// The bodies of `check_update` and `install_update`.
#pragma once

#include "framework/app.hpp"
#include "updates/updater.hpp"

namespace quorvale {


framework::Json check_update_body(framework::App& app, framework::Invocation& invocation, const UpdaterHooks& hooks);
framework::Json install_update_body(framework::App& app, framework::Invocation& invocation,
                                    const UpdaterHooks& hooks);

// Puts both bodies into the command table with these hooks.
void install_update_commands(UpdaterHooks hooks);

}  // namespace quorvale
