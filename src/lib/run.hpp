// The process entry's one job: assemble the shell and run it.
#pragma once

#include <optional>
#include <string>

#include "framework/app.hpp"
#include "updates/updater.hpp"

namespace quorvale {

// Where updates come from and how they are fetched. The program ships the
// compiled settings and hooks; a test build points them at a test server.
struct UpdateSource {
    std::optional<Json> settings;  // the configuration's "updater" entry
    UpdaterHooks hooks;
};

// Never returns: the event loop's end, or a fatal start-up failure (exit
// code 101), ends the process.
[[noreturn]] void run(int argc, char** argv, UpdateSource updates);

// Runs once after the main window exists.
std::optional<std::string> setup_hook(framework::App& app, bool float_launch_with_files);

}  // namespace quorvale
