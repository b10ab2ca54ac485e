/*
 * Assembles the desktop shell and runs its event loop until the process ends. run migrates the
 * profile first, then queues the files named on the command line, installs the command bodies,
 * registers plugins and handlers on the builder and has the context built on a separate thread.
 * setup_hook is handed to the builder and called back from there. A fatal start-up error prints
 * its message and exits with 101.
 */
#include "lib/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "desktop/float_windows.hpp"
#include "desktop/window_edge.hpp"
#include "desktop/window_events.hpp"
#include "export/pdf_export.hpp"
#include "framework/folders.hpp"
#include "framework/plugins.hpp"
#include "lib/command_bodies.hpp"
#include "lib/command_table.hpp"
#include "lib/context.hpp"
#include "lib/launch.hpp"
#include "lib/migration.hpp"
#include "updates/update_config.hpp"
#include "watch/watch_list.hpp"

namespace quorvale {

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(101);
}

// Gives an empty text when the directory cannot be read, for example because it was removed; the
// error_code overload keeps that from throwing.
std::string current_directory() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

struct ContextJob {
    framework::AssetSet assets;
    std::unique_ptr<framework::Context> context;
    std::string error;
};

// The generated context is built on a thread of its own with a large stack,
// so that building it can never exhaust the main thread's.
framework::Context build_context_on_thread(framework::AssetSet assets) {
    // Lives in this stack frame and is shared with the thread by pointer, so the thread must be
    // joined before the result is read or the function returns.
    ContextJob job{std::move(assets), nullptr, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* job = static_cast<ContextJob*>(data);
            pthread_setname_np(pthread_self(), "context-build");
            // An exception leaving a thread function would end the process through std::terminate,
            // so its text travels back in job->error.
            try {
                job->context = std::make_unique<framework::Context>(build_context(std::move(job->assets)));
            } catch (const std::exception& error) {
                job->error = error.what();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number instead of setting errno, hence strerror(started).
    if (started != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
    pthread_join(thread, nullptr);
    if (!job.context) fatal("failed to create the generated context: " + job.error);
    return std::move(*job.context);
}

}  // namespace

std::optional<std::string> setup_hook(framework::App& app, bool float_launch_with_files) {
    // Only the first instance gets here: a preview left by a crash goes.
    const auto local_data = framework::app_folders(app.context().config.identifier).local_data;
    if (!local_data.empty()) clear_preview_folder(local_data);
    app.serve(kPreviewPath, served_preview);
    if (app.get_window("main")) {
        remove_window_border_color(app, "main");
        if (float_launch_with_files) app.window_request("main", framework::WindowRequest::Minimize);
    }
    // The plugin is added only when the configuration calls for it; an exception on the way
    // becomes the hook's returned error text.
    if (is_updater_configured(app.plugin_config())) {
        try {
            app.add_plugin(framework::updater());
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }
    return std::nullopt;
}

void run(int argc, char** argv, UpdateSource updates) {
    // Held until the process ends: see ProfileLock.
    const ProfileLock profile = migrate_legacy_profile();

    const std::string cwd = current_directory();
    // Skips the program name; with argc 0 both ends are argv and the list is empty.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The framework's own switch for end-to-end driving is no file to open.
    std::erase(arguments, std::string(framework::kAutomationSwitch));
    const LaunchFiles launch = queue_launch_files(arguments, cwd);
    const bool float_launch_with_files = launch.float_launch && launch.count > 0;
    install_command_bodies(std::move(updates.hooks));

    framework::Builder builder;
    builder.plugin(framework::single_instance(&on_second_instance))
        .manage(std::make_shared<PendingUpdate>())
        .plugin(framework::process())
        .setup([float_launch_with_files](framework::App& app) { return setup_hook(app, float_launch_with_files); })
        .plugin(framework::opener())
        .plugin(framework::dialog())
        .plugin(framework::fs())
        .on_window_event(&on_window_event)
        .invoke_handler(&command_table)
        .on_exit([] { stop_file_watcher(); });

    framework::Context context = build_context_on_thread(framework::embedded_assets());
    // Replaces the whole "updater" entry; without settings the context keeps what it was built
    // with. Both changes to the configuration must come before the context is moved into
    // builder.run.
    if (updates.settings) context.config.plugins["updater"] = std::move(*updates.settings);
    tell_page_of_launch_files(context.config, launch);

    auto outcome = builder.run(std::move(context), argc, argv);
    if (auto* error = std::get_if<std::string>(&outcome)) fatal("error while running Quorvale: " + *error);
    // std::exit does not unwind this frame, so the destructor of `profile` does not run here and
    // the shared lock lasts until the system closes the descriptor.
    std::exit(std::get<int>(outcome));
}

}  // namespace quorvale
