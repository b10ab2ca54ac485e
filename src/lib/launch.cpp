/*
 * Queues the files named on a command line and lets the page know about them. `queue_launch_files`
 * picks one of two shared lists by the float switch. The first launch announces its count through
 * a script in the window's configuration, a later one through an event. The paths themselves stay
 * in the lists, whose locks let threads append and take at once.
 */
#include "lib/launch.hpp"

#include "desktop/window_edge.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace quorvale {

void PendingList::append(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::lock_guard lock(mutex_);
    paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> PendingList::take_all() {
    std::lock_guard lock(mutex_);
    // Emptied under the same lock, so a path appended meanwhile is neither lost nor handed out
    // twice.
    return std::exchange(paths_, {});
}

std::vector<std::string> collect_file_args(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        std::string path;
        if (!arg.empty() && arg.front() == '/') {
            path = arg;
        } else if (cwd.empty()) {
            path = arg;
        } else {
            path = cwd;
            if (path.back() != '/') path += '/';
            path += arg;
        }
        struct stat info {};
        // Following links, this accepts a link to a regular file. An empty argument becomes the
        // folder itself and is dropped below.
        if (path.empty() || ::stat(path.c_str(), &info) != 0) continue;
        // Folders, FIFOs, sockets and devices are no documents: a FIFO would
        // block the loader and a device never ends.
        if (!S_ISREG(info.st_mode)) continue;
        files.push_back(std::move(path));
    }
    return files;
}

bool float_flag(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--float") != args.end();
}

LaunchFiles queue_launch_files(const std::vector<std::string>& args, const std::string& cwd) {
    LaunchFiles launch;
    launch.float_launch = float_flag(args);
    std::vector<std::string> paths = collect_file_args(args, cwd);
    launch.count = paths.size();
    (launch.float_launch ? PENDING_FLOAT : PENDING).append(paths);
    return launch;
}

void tell_page_of_launch_files(framework::Config& config, const LaunchFiles& launch) {
    // Float files are not tabs, so the page has nothing to wait for.
    if (launch.float_launch || launch.count == 0) return;
    for (auto& window : config.windows) {
        if (window.label != "main") continue;
        window.initialization_scripts.push_back(
            "Object.defineProperty(window, '__QUORVALE_LAUNCH__', { value: Object.freeze({ files: " +
            std::to_string(launch.count) + " }) });");
    }
}

void on_second_instance(framework::App& app, std::vector<std::string> args, std::string cwd) {
    if (!args.empty()) args.erase(args.begin());
    LaunchFiles launch = queue_launch_files(args, cwd);
    // A float launch without usable files falls through and brings up the main window instead.
    if (launch.float_launch && launch.count > 0) {
        app.emit(kPendingFloatEvent, nullptr);
        return;
    }
    if (app.get_window("main")) bring_forward(app, "main");
    // Sent after the paths were queued, so a listener that reacts at once finds them.
    app.emit(kPendingEvent, nullptr);
}

}  // namespace quorvale
