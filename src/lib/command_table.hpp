// Routes every page command of the program's own by its exact name.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "framework/app.hpp"

namespace quorvale {

enum class Runs { AtOnce, Task };

struct CommandInfo {
    std::string_view name;
    Runs runs;
};

// The thirty commands. Only `watch_files` and `update_configuration` run on
// the event-loop thread; the rest run as tasks on the worker pool.
extern const std::array<CommandInfo, 30> kCommands;

inline constexpr const char* kNotAvailable = "Not available in this version";
// The answer to a command that only the main window may give.
inline constexpr const char* kMainOnly = "Only the main window can perform this action";

// A command's body: reads its arguments, does its work and answers one JSON
// value, or throws framework::CommandError with the failure text.
using CommandBody = std::function<framework::Json(framework::App&, framework::Invocation&)>;

// Installs the body of a command of the table; false when `name` is none.
// Subsystems install theirs before the event loop starts. Until then a
// command answers kNotAvailable (`update_configuration` has its body here).
bool set_command_body(std::string_view name, CommandBody body);
CommandBody command_body(std::string_view name);

// The framework's command handler: false when `invocation` is no command of ours.
bool command_table(framework::App& app, framework::Invocation&& invocation);

// Body of `update_configuration`: {"enabled": ...} for "main" only.
framework::Json update_configuration(framework::App& app, framework::Invocation& invocation);

}  // namespace quorvale
