// Puts every subsystem's command bodies into the command table.
#pragma once

#include "updates/updater.hpp"

namespace quorvale {

// A verified package goes to the system's software installer; the program
// then ends at once so that the package can replace it.
UpdaterHooks shipped_updater_hooks();

// Called once by `run`, before the event loop starts.
void install_command_bodies(UpdaterHooks updater);

}  // namespace quorvale
