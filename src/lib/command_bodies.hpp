// Puts every subsystem's command bodies into the command table.
#pragma once

namespace quorvale {

// Called once by `run`, before the event loop starts.
void install_command_bodies();

}  // namespace quorvale
