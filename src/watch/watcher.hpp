// Watches the files open in the windows by their metadata and reports outside
// changes once they have settled, and disappearances at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/command.hpp"

namespace quorvale {

inline constexpr const char* kFileChangedEvent = "quorvale://file-changed";

// What one look at a file's metadata gives: length and last-write time in
// nanoseconds.
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;
    bool operator==(const FileStamp&) const = default;
};

// Nothing when the path is absent: unreadable metadata, or not a regular
// file once links are followed.
std::optional<FileStamp> read_file_stamp(const std::string& path);

struct WatchState {
    std::optional<FileStamp> reported;   // the settled state last accepted
    std::optional<FileStamp> candidate;  // a new stamp waiting for one more poll
    bool missing = false;                // absence known and reported
};

// The state of a path newly added to the watch, from a look taken then.
WatchState baseline_state(const std::optional<FileStamp>& seen);

enum class WatchReport { None, Changed, Missing };

// One poll of one path.
WatchReport advance_watch_state(WatchState& state, const std::optional<FileStamp>& seen);

struct FileChange {
    std::string path;
    bool missing = false;
    bool operator==(const FileChange&) const = default;
};
// {path} for a change, {path, missing: true} for a disappearance.
framework::Json to_json(const FileChange& change);

// The union of both lists, the main window's first; a path named twice (in
// the same form, component by component) is kept in its first form.
std::vector<std::string> merge_watch_lists(const std::vector<std::string>& main_paths,
                                           const std::vector<std::string>& float_paths);

class FileWatcher {
public:
    using StampReader = std::function<std::optional<FileStamp>(const std::string&)>;
    using Emit = std::function<void(const std::string& event, const framework::Json& payload)>;
    struct Options {
        std::chrono::milliseconds interval{1000};
        StampReader read_stamp = read_file_stamp;
    };

    FileWatcher() : FileWatcher(Options{}) {}
    explicit FileWatcher(Options options);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Replace one source of paths and bring the table in line with both.
    void set_main_paths(std::vector<std::string> paths);
    void set_float_paths(std::vector<std::string> paths);

    // Starts the polling thread on the first call; later calls do nothing.
    // The thread sends each change through `emit`.
    void ensure_started(Emit emit);

    // Ends the polling thread (if any) and waits for it; nothing is sent afterwards.
    void stop();

    // One pass over the table: the changes it found, not yet sent. Metadata
    // is read outside the table's lock, so a table update never waits on disk.
    std::vector<FileChange> poll();

    std::vector<std::string> watched_paths() const;
    std::optional<WatchState> state_of(const std::string& path) const;

private:
    struct Entry {
        std::string path;  // as first written; events carry this form
        WatchState state;
        std::uint64_t generation = 0;
    };

    void apply_watch_list(const std::vector<std::string>& merged);
    void run(Emit emit);

    Options options_;

    std::mutex requests_mutex_;
    std::vector<std::string> main_paths_;
    std::vector<std::string> float_paths_;

    mutable std::mutex table_mutex_;
    std::map<std::string, Entry> table_;  // path_key -> entry
    std::uint64_t next_generation_ = 0;

    std::once_flag started_;
    std::mutex stop_mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvale
