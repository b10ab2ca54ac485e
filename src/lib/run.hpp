// The process entry's one job: assemble the shell and run it.
#pragma once

#include <optional>
#include <string>

#include "framework/app.hpp"

namespace quorvale {

// Never returns: the event loop's end, or a fatal start-up failure (exit
// code 101), ends the process.
[[noreturn]] void run(int argc, char** argv);

// Runs once after the main window exists.
std::optional<std::string> setup_hook(framework::App& app, bool float_launch_with_files);

}  // namespace quorvale
