// Files named on a command line: the first launch's and every later launch's.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace quorvale {

// A list of paths behind one lock, in arrival order; duplicates stay.
class PendingList {
public:
    void append(const std::vector<std::string>& paths);
    std::vector<std::string> take_all();  // the whole list, leaving it empty

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

// Files for tabs in the main window, and files for floating readers.
inline PendingList PENDING;
inline PendingList PENDING_FLOAT;

inline constexpr const char* kPendingEvent = "quorvale://pending";
inline constexpr const char* kPendingFloatEvent = "quorvale://pending-float";

// The paths of the arguments that name existing regular files, in argument
// order. Every argument is tried, switches included; relative ones are joined
// onto `cwd` (tried unchanged when `cwd` is empty). Paths are raw bytes.
std::vector<std::string> collect_file_args(const std::vector<std::string>& args, const std::string& cwd);

// True when an argument is exactly "--float".
bool float_flag(const std::vector<std::string>& args);

struct LaunchFiles {
    bool float_launch = false;
    std::size_t count = 0;  // paths appended
};

// Collects the files of `args` (without the program's path) and appends them
// to PENDING_FLOAT for a float launch, else to PENDING.
LaunchFiles queue_launch_files(const std::vector<std::string>& args, const std::string& cwd);

// Tells the main window's page, before its first script, that files of this
// launch wait for it as tabs, so that it holds the start page back until they
// are taken. Adds nothing for a launch without such files.
void tell_page_of_launch_files(framework::Config& config, const LaunchFiles& launch);

// A later launch's full argument list (program path first) and working directory.
void on_second_instance(framework::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace quorvale
