/*
 * Polls a table of files and reports those that changed or vanished. The two requested lists are
 * merged into the table, each new path with a stamp taken as its baseline; the thread then
 * compares fresh stamps with each entry's state and emits what poll returns. requests_mutex_
 * guards the lists, table_mutex_ the table and stop_mutex_ the stop flag; disk reads and emits
 * happen with none of them held.
 */
#include "watch/watcher.hpp"

#include <set>

#include <sys/stat.h>

#include "lib/documents/paths.hpp"
#include "lib/documents/text.hpp"

namespace quorvale {

std::optional<FileStamp> read_file_stamp(const std::string& path) {
    struct stat info;
    // stat follows symbolic links. A directory, or a path on which stat fails for whatever reason,
    // counts as an absent file.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return FileStamp{static_cast<std::uint64_t>(info.st_size), modified};
}

WatchState baseline_state(const std::optional<FileStamp>& seen) {
    // Every path a window asks to watch is a file it has just loaded. One
    // that is already absent went away in between: the first poll reports it.
    WatchState state;
    state.reported = seen;
    return state;
}

// A new stamp must be seen in two polls running before it is reported, so a file stays quiet while
// its stamp keeps moving. With A reported, polls seeing B, C, C give None, None, Changed; seeing B
// and then A again reports nothing. Absence is reported at once, but only the first time.
WatchReport advance_watch_state(WatchState& state, const std::optional<FileStamp>& seen) {
    if (!seen) {
        state.candidate.reset();
        if (state.missing) return WatchReport::None;
        state.missing = true;
        return WatchReport::Missing;
    }
    // missing is tested too, so a file that comes back with its old stamp is still reported as
    // Changed, at its second sighting.
    if (!state.missing && state.reported == seen) {
        state.candidate.reset();
        return WatchReport::None;
    }
    if (state.candidate == seen) {
        state.reported = seen;
        state.candidate.reset();
        state.missing = false;
        return WatchReport::Changed;
    }
    state.candidate = seen;
    return WatchReport::None;
}

framework::Json to_json(const FileChange& change) {
    framework::Json payload{{"path", change.path}};
    if (change.missing) payload["missing"] = true;
    return payload;
}

// Paths with the same path_key count as one. The first spelling wins, and the main window's paths
// come first, so theirs is kept.
std::vector<std::string> merge_watch_lists(const std::vector<std::string>& main_paths,
                                           const std::vector<std::string>& float_paths) {
    std::vector<std::string> merged;
    std::set<std::string> seen;
    for (const auto* list : {&main_paths, &float_paths})
        for (const auto& path : *list)
            if (seen.insert(path_key(path)).second) merged.push_back(path);
    return merged;
}

FileWatcher::FileWatcher(Options options) : options_(std::move(options)) {}

FileWatcher::~FileWatcher() { stop(); }

// Final, since started_ lets no second thread start after a successful one. It may be called
// repeatedly, as the destructor does, but not from emit, which runs on the thread being joined.
void FileWatcher::stop() {
    {
        std::lock_guard lock(stop_mutex_);
        // Set under the mutex so that the change cannot fall between the waiter's test and its
        // sleep, where the notify would be lost.
        stopping_ = true;
    }
    stop_signal_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FileWatcher::set_main_paths(std::vector<std::string> paths) {
    std::vector<std::string> merged;
    {
        std::lock_guard lock(requests_mutex_);
        main_paths_ = std::move(paths);
        merged = merge_watch_lists(main_paths_, float_paths_);
    }
    apply_watch_list(merged);
}

void FileWatcher::set_float_paths(std::vector<std::string> paths) {
    std::vector<std::string> merged;
    {
        std::lock_guard lock(requests_mutex_);
        float_paths_ = std::move(paths);
        merged = merge_watch_lists(main_paths_, float_paths_);
    }
    apply_watch_list(merged);
}

void FileWatcher::apply_watch_list(const std::vector<std::string>& merged) {
    // Baselines of new paths are read with the table unlocked; if another
    // update changed the table meanwhile, the paths it left new are read too.
    std::map<std::string, WatchState> baselines;
    for (;;) {
        std::vector<std::string> unknown;
        {
            std::lock_guard lock(table_mutex_);
            for (const auto& path : merged) {
                std::string key = path_key(path);
                if (!table_.count(key) && !baselines.count(key)) unknown.push_back(path);
            }
            // Each merged path now has a table entry or a baseline, so at() below finds its key.
            if (unknown.empty()) {
                std::map<std::string, Entry> next;
                for (const auto& path : merged) {
                    std::string key = path_key(path);
                    auto old = table_.find(key);
                    if (old != table_.end()) {
                        old->second.path = path;  // the form the windows use now
                        // State and generation move along, so repeating a watch request loses
                        // neither a pending candidate nor the missing flag. merged holds each key
                        // once, so no entry is moved twice.
                        next.emplace(key, std::move(old->second));
                    } else {
                        // The new number lets poll discard a stamp that it read for an earlier
                        // entry under the same key.
                        next.emplace(key, Entry{path, baselines.at(key), ++next_generation_});
                    }
                }
                table_ = std::move(next);
                return;
            }
        }
        for (const auto& path : unknown) baselines[path_key(path)] = baseline_state(options_.read_stamp(path));
    }
}

std::vector<FileChange> FileWatcher::poll() {
    struct Look {
        std::string key;
        std::string path;
        std::uint64_t generation;
        std::optional<FileStamp> seen;
    };
    std::vector<Look> looks;
    {
        std::lock_guard lock(table_mutex_);
        looks.reserve(table_.size());
        for (const auto& [key, entry] : table_) looks.push_back({key, entry.path, entry.generation, std::nullopt});
    }
    for (auto& look : looks) look.seen = options_.read_stamp(look.path);

    std::vector<FileChange> changes;
    std::lock_guard lock(table_mutex_);
    for (auto& look : looks) {
        auto it = table_.find(look.key);
        // Dropped, or dropped and added again, while the disk was read.
        if (it == table_.end() || it->second.generation != look.generation) continue;
        switch (advance_watch_state(it->second.state, look.seen)) {
            case WatchReport::Changed: changes.push_back({utf8_lossy(it->second.path), false}); break;
            case WatchReport::Missing: changes.push_back({utf8_lossy(it->second.path), true}); break;
            case WatchReport::None: break;
        }
    }
    return changes;
}

void FileWatcher::ensure_started(Emit emit) {
    // If creating the thread throws, call_once leaves the flag unset and the next call tries
    // again. After a success, later emit arguments are ignored.
    std::call_once(started_, [&] { thread_ = std::thread([this, emit = std::move(emit)] { run(emit); }); });
}

void FileWatcher::run(Emit emit) {
    for (;;) {
        {
            // The wait comes first: the first pass runs one interval after the start.
            std::unique_lock lock(stop_mutex_);
            // A stop ends the wait at once, but during a pass it takes effect only after the
            // changes of that pass have been sent.
            if (stop_signal_.wait_for(lock, options_.interval, [this] { return stopping_; })) return;
        }
        for (const auto& change : poll()) {
            try {
                emit(kFileChangedEvent, to_json(change));
            } catch (...) {
                // A send that fails is dropped; the state has moved on.
            }
        }
    }
}

std::vector<std::string> FileWatcher::watched_paths() const {
    std::lock_guard lock(table_mutex_);
    std::vector<std::string> paths;
    for (const auto& [key, entry] : table_) paths.push_back(entry.path);
    return paths;
}

std::optional<WatchState> FileWatcher::state_of(const std::string& path) const {
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(path_key(path));
    if (it == table_.end()) return std::nullopt;
    return it->second.state;
}

}  // namespace quorvale
