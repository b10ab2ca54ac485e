/*
 * Connects command names to the functions that carry them out. Single commands are installed one
 * by one, while the float, export and update subsystems add theirs through an installer of their
 * own. The updater hooks pass through here to the last of these.
 */
#include "lib/command_bodies.hpp"

#include <cstdio>
#include <cstdlib>

#include "desktop/float_windows.hpp"
#include "desktop/window_edge.hpp"
#include "export/pdf_export.hpp"
#include "framework/desktop_open.hpp"
#include "lib/command_table.hpp"
#include "lib/documents/batches.hpp"
#include "lib/documents/dialogs.hpp"
#include "lib/documents/loader.hpp"
#include "lib/documents/rename.hpp"
#include "lib/launch.hpp"
#include "updates/update_commands.hpp"
#include "watch/watch_list.hpp"

namespace quorvale {

UpdaterHooks shipped_updater_hooks() {
    return UpdaterHooks{
        .https = {},
        .open_installer = &framework::open_with_desktop,
        .exit_process = [] {
            // `_Exit` runs no destructors or exit handlers and need not write out buffered output,
            // so the streams are flushed by hand first.
            std::fflush(nullptr);
            std::_Exit(0);
        },
        .temp_folder = {},
    };
}

// A name needs its row in kCommands first: set_command_body stores nothing for any other name and
// tells so only by its return value.
void install_command_bodies(UpdaterHooks updater) {
    set_command_body("reveal_main", reveal_main_body);
    set_command_body("set_window_edge", set_window_edge_body);

    set_command_body("watch_files", watch_files_body);
    set_command_body("take_pending_files",
                     [](framework::App&, framework::Invocation&) { return take_pending_body(PENDING.take_all()); });
    set_command_body("take_pending_float_files", [](framework::App&, framework::Invocation& invocation) {
        // Checked before take_all, so that a refused window leaves the list undrained.
        require_main_for_float_files(invocation);
        return take_pending_body(PENDING_FLOAT.take_all());
    });
    set_command_body("open_recent_file", open_recent_file_body);
    set_command_body("open_markdown_files", open_markdown_files_body);
    set_command_body("pick_shelf_files", pick_shelf_files_body);
    set_command_body("rename_markdown", rename_markdown_body);
    install_float_commands();
    install_export_commands(ExportSettings{});
    install_update_commands(std::move(updater));
}

}  // namespace quorvale
