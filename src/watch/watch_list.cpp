/*
 * Turns the windows' requests into the two path lists of one process-wide watcher. A bad list from
 * the main window is refused with an error, while the floating readers' list is filtered silently.
 * Each list is set before the thread is started, and the start is requested every time because
 * only the first successful one has an effect.
 */
#include "watch/watch_list.hpp"

#include <mutex>
#include <system_error>

#include "lib/documents/paths.hpp"

namespace quorvale {
namespace {

std::mutex provider_mutex;

// Without a thread there are no change events; nothing else depends on it.
void start_watcher(FileWatcher& watcher, FileWatcher::Emit emit) {
    try {
        watcher.ensure_started(std::move(emit));
    } catch (const std::system_error&) {
    }
}

LayerPathProvider layer_provider;

// The closure keeps a reference and runs on the watcher's thread, so app must outlive that thread;
// stop_file_watcher joins it.
FileWatcher::Emit emit_to_all(framework::App& app) {
    return [&app](const std::string& event, const framework::Json& payload) { app.emit(event, payload); };
}

}  // namespace

FileWatcher& process_file_watcher() {
    // Never destroyed: its thread runs until the process ends.
    static FileWatcher* watcher = new FileWatcher();
    return *watcher;
}

framework::Json watch_files_on(FileWatcher& watcher, const framework::Invocation& invocation,
                               FileWatcher::Emit emit) {
    std::vector<std::string> paths = invocation.arg_string_list("paths");
    if (invocation.window() != "main") throw framework::CommandError("Only the main window can watch files");
    if (paths.size() > kMaxMainWatchPaths) throw framework::CommandError("Too many files");
    for (const auto& path : paths)
        if (!is_absolute_path(path)) throw framework::CommandError("Expected absolute paths");
    try {
        // The checks come before this call, so a request they refuse leaves the former list in
        // force.
        watcher.set_main_paths(std::move(paths));
    } catch (const std::system_error&) {
        throw framework::CommandError("Watcher unavailable");
    }
    start_watcher(watcher, std::move(emit));
    return nullptr;
}

framework::Json watch_files_body(framework::App& app, const framework::Invocation& invocation) {
    return watch_files_on(process_file_watcher(), invocation, emit_to_all(app));
}

void rebuild_watch_set_on(FileWatcher& watcher, const std::vector<std::string>& layer_paths,
                          FileWatcher::Emit emit) {
    std::vector<std::string> paths;
    for (const auto& path : layer_paths) {
        // Only accepted paths count towards the limit: empty and relative ones are skipped, and
        // absolute ones after the fifteenth are left out.
        if (paths.size() == kMaxFloatWatchPaths) break;
        if (is_absolute_path(path)) paths.push_back(path);
    }
    try {
        watcher.set_float_paths(std::move(paths));
    } catch (const std::system_error&) {
        return;
    }
    start_watcher(watcher, std::move(emit));
}

void rebuild_watch_set(framework::App& app) {
    LayerPathProvider provider;
    {
        // Copied under the lock but called without it: the provider takes the registry's lock, and
        // holding both could deadlock with a thread that takes them the other way round.
        std::lock_guard lock(provider_mutex);
        provider = layer_provider;
    }
    std::vector<std::string> layer_paths;
    if (provider) layer_paths = provider();
    rebuild_watch_set_on(process_file_watcher(), layer_paths, emit_to_all(app));
}

void set_layer_path_provider(LayerPathProvider provider) {
    std::lock_guard lock(provider_mutex);
    layer_provider = std::move(provider);
}

void stop_file_watcher() { process_file_watcher().stop(); }

}  // namespace quorvale
