/*
 * Finds a page command by its exact name and runs its body, on the calling thread or as a spawned
 * task. The constant table decides which names exist and how each runs; a map behind a mutex holds
 * the bodies that subsystems install at start-up. The two are separate, so a command whose body is
 * not installed is still recognised and answers with an error.
 */
#include "lib/command_table.hpp"

#include <map>
#include <mutex>
#include <string>

#include "updates/update_config.hpp"

namespace quorvale {

using framework::Json;

const std::array<CommandInfo, 30> kCommands = {{
    {"update_configuration", Runs::AtOnce},
    {"reveal_main", Runs::Task},
    {"set_window_edge", Runs::Task},
    {"watch_files", Runs::AtOnce},
    {"take_pending_files", Runs::Task},
    {"take_pending_float_files", Runs::Task},
    {"open_markdown_files", Runs::Task},
    {"open_recent_file", Runs::Task},
    {"pick_shelf_files", Runs::Task},
    {"rename_markdown", Runs::Task},
    {"open_float", Runs::Task},
    {"close_float", Runs::Task},
    {"close_float_self", Runs::Task},
    {"float_ready", Runs::Task},
    {"float_to_main", Runs::Task},
    {"float_move_to", Runs::Task},
    {"float_drop_layer", Runs::Task},
    {"float_hover", Runs::Task},
    {"float_hover_end", Runs::Task},
    {"float_report", Runs::Task},
    {"float_list", Runs::Task},
    {"set_float_title", Runs::Task},
    {"set_float_on_top", Runs::Task},
    {"prepare_pdf", Runs::Task},
    {"pdf_ready", Runs::Task},
    {"save_pdf_preview", Runs::Task},
    {"discard_pdf_preview", Runs::Task},
    {"save_image", Runs::Task},
    {"check_update", Runs::Task},
    {"install_update", Runs::Task},
}};

namespace {

const CommandInfo* find_command(std::string_view name) {
    for (const CommandInfo& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

Json not_available(framework::App&, framework::Invocation&) { throw framework::CommandError(kNotAvailable); }

// The transparent comparator `std::less<>` lets `find` take a string_view without building a
// std::string for each lookup.
struct Bodies {
    std::mutex mutex;
    std::map<std::string, CommandBody, std::less<>> table;
};

// Built on the first call, which the language makes thread-safe, so no caller depends on the
// initialisation order of globals.
Bodies& bodies() {
    static Bodies instance;
    return instance;
}

}  // namespace

bool set_command_body(std::string_view name, CommandBody body) {
    if (!find_command(name)) return false;
    Bodies& all = bodies();
    std::lock_guard lock(all.mutex);
    // A second installation under the same name replaces the first.
    all.table[std::string(name)] = std::move(body);
    return true;
}

// Returns a copy, so the lock is released before the body runs: a slow body holds up no other
// lookup.
CommandBody command_body(std::string_view name) {
    Bodies& all = bodies();
    std::lock_guard lock(all.mutex);
    auto it = all.table.find(name);
    // An empty function counts as not installed; calling it would throw std::bad_function_call
    // instead of giving a command error.
    if (it != all.table.end() && it->second) return it->second;
    if (name == "update_configuration") return update_configuration;
    return not_available;
}

bool command_table(framework::App& app, framework::Invocation&& invocation) {
    const CommandInfo* command = find_command(invocation.name);
    if (!command) return false;  // the framework answers "Command {name} not found"
    CommandBody body = command_body(command->name);
    if (command->runs == Runs::AtOnce) {
        // Capturing by reference is enough here, since the body has finished by the time this call
        // returns.
        framework::answer_with(invocation, [&] { return body(app, invocation); });
        return true;
    }
    // The task can run after this function has returned, so it owns the body and the invocation.
    // `app` is held by reference and must outlive the task. The lambda is mutable because a body
    // takes the invocation as non-const.
    app.spawn([&app, body = std::move(body), call = std::move(invocation)]() mutable {
        framework::answer_with(call, [&] { return body(app, call); });
    });
    return true;
}

Json update_configuration(framework::App& app, framework::Invocation& invocation) {
    const std::string& label = invocation.window();
    // Another window gets an error, not `enabled: false`, so the page can tell a refusal from an
    // updater that is not configured.
    if (label != "main") throw framework::CommandError(kMainWindowOnly);
    return Json{{"enabled", is_updater_configured(app.plugin_config())}};
}

}  // namespace quorvale
