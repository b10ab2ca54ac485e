// What the windows ask to watch: the main window's list (`watch_files`) and
// the layers the floating readers hold (`rebuild_watch_set`).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "watch/watcher.hpp"

namespace quorvale {

inline constexpr std::size_t kMaxMainWatchPaths = 32;
inline constexpr std::size_t kMaxFloatWatchPaths = 15;

// The process's one watcher; its thread starts on first use.
FileWatcher& process_file_watcher();

// Page command `watch_files` {paths}; runs on the event-loop thread.
framework::Json watch_files_body(framework::App& app, const framework::Invocation& invocation);

// Recomputes the floating readers' share of the watch from the layer paths
// the provider reports. Callable from any thread; reports nothing.
void rebuild_watch_set(framework::App& app);

// Stops the process's watcher thread; called when the application ends.
void stop_file_watcher();

// The floating readers' layer paths (empty ones included), read under the
// registry's lock. Until a provider is set there are none.
using LayerPathProvider = std::function<std::vector<std::string>()>;
void set_layer_path_provider(LayerPathProvider provider);

// The same, against a given watcher, for tests.
framework::Json watch_files_on(FileWatcher& watcher, const framework::Invocation& invocation,
                               FileWatcher::Emit emit);
void rebuild_watch_set_on(FileWatcher& watcher, const std::vector<std::string>& layer_paths,
                          FileWatcher::Emit emit);

}  // namespace quorvale
