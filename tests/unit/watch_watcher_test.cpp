/*
 * Drives FileWatcher against an in-memory disk, calling poll() by hand so that each expected
 * change belongs to a known pass. A path's stamp at the time it is added is its baseline; a
 * different stamp is reported once two polls in a row see it, while a vanished file is reported at
 * once and only once. Further tests cover updates from another thread during a pass, merging the
 * main window's and floating readers' lists, stamps of real files, the background thread, and the
 * checks made by the watch_files command.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "ceiling.hpp"
#include "documents_fake_app.hpp"
#include "documents_files.hpp"
#include "watch/watch_list.hpp"
#include "watch/watcher.hpp"

using documents_test::error_of;
using documents_test::invocation;
using framework::Json;
using quorvale::FileChange;
using quorvale::FileStamp;
using quorvale::FileWatcher;

namespace {

// A disk whose files exist exactly as the test says.
struct FakeDisk {
    // Guards the map, because the reader returned by options() may run on a watcher or updater
    // thread while the test changes files.
    std::mutex mutex;
    std::map<std::string, FileStamp> files;
    void put(const std::string& path, std::uint64_t size, std::int64_t modified) {
        std::lock_guard lock(mutex);
        files[path] = FileStamp{size, modified};
    }
    void remove(const std::string& path) {
        std::lock_guard lock(mutex);
        files.erase(path);
    }
    // The reader captures this, so the disk has to be declared before the watcher and outlive it.
    // The one-hour default leaves passes to explicit poll() calls; the thread test asks for 5 ms
    // instead.
    FileWatcher::Options options(std::chrono::milliseconds interval = std::chrono::hours(1)) {
        return {interval, [this](const std::string& path) -> std::optional<FileStamp> {
                    std::lock_guard lock(mutex);
                    auto it = files.find(path);
                    // No stamp is how the watcher learns that a file is missing.
                    if (it == files.end()) return std::nullopt;
                    return it->second;
                }};
    }
};

using Changes = std::vector<FileChange>;
const FileWatcher::Emit kNoEmit = [](const std::string&, const Json&) {};

TEST(Watcher, ReportsAChangeOnceItHasSettled) {
    FakeDisk disk;
    disk.put("/a.md", 10, 1);
    FileWatcher watcher(disk.options());
    watcher.set_main_paths({"/a.md"});

    EXPECT_EQ(watcher.poll(), Changes{});
    disk.put("/a.md", 12, 2);
    EXPECT_EQ(watcher.poll(), Changes{});  // first seen
    EXPECT_EQ(watcher.poll(), (Changes{{"/a.md", false}}));
    EXPECT_EQ(watcher.poll(), Changes{});

    // Still being written: nothing until two polls agree.
    disk.put("/a.md", 13, 3);
    EXPECT_EQ(watcher.poll(), Changes{});
    // Each new stamp replaces the candidate and restarts the wait: 13, 14 and 15 are each seen
    // once, and only the second sight of 15 is reported.
    disk.put("/a.md", 14, 4);
    EXPECT_EQ(watcher.poll(), Changes{});
    disk.put("/a.md", 15, 5);
    EXPECT_EQ(watcher.poll(), Changes{});
    EXPECT_EQ(watcher.poll(), (Changes{{"/a.md", false}}));

    // Back to the reported stamp before confirmation: not a change.
    disk.put("/a.md", 99, 6);
    EXPECT_EQ(watcher.poll(), Changes{});
    disk.put("/a.md", 15, 5);
    EXPECT_EQ(watcher.poll(), Changes{});
    EXPECT_EQ(watcher.poll(), Changes{});
}

TEST(Watcher, ReportsMissingOnceAndAReappearanceAfterItSettles) {
    FakeDisk disk;
    disk.put("/a.md", 10, 1);
    FileWatcher watcher(disk.options());
    watcher.set_main_paths({"/a.md"});

    disk.remove("/a.md");
    // A loss needs no second poll, unlike a new stamp.
    EXPECT_EQ(watcher.poll(), (Changes{{"/a.md", true}}));
    EXPECT_EQ(watcher.poll(), Changes{});
    // Back with its old stamp: still reported, as the page marked it missing.
    disk.put("/a.md", 10, 1);
    EXPECT_EQ(watcher.poll(), Changes{});
    EXPECT_EQ(watcher.poll(), (Changes{{"/a.md", false}}));
    EXPECT_FALSE(watcher.state_of("/a.md")->missing);
}

TEST(Watcher, PathAlreadyGoneWhenAddedIsReportedMissingAtTheFirstPoll) {
    // Loaded by a window, deleted before its watch list arrived.
    FakeDisk disk;
    FileWatcher watcher(disk.options());
    watcher.set_main_paths({"/gone.md"});
    // The path had no stamp when it was added, yet that absence is not taken as a silent baseline:
    // the page still has to be told.
    EXPECT_EQ(watcher.poll(), (Changes{{"/gone.md", true}}));
    EXPECT_EQ(watcher.poll(), Changes{});
    disk.put("/gone.md", 1, 1);
    EXPECT_EQ(watcher.poll(), Changes{});
    EXPECT_EQ(watcher.poll(), (Changes{{"/gone.md", false}}));
}

TEST(Watcher, KeepsStateAcrossUpdatesAndStartsAgainForReturningPaths) {
    FakeDisk disk;
    disk.put("/a.md", 1, 1);
    disk.put("/b.md", 1, 1);
    FileWatcher watcher(disk.options());
    watcher.set_main_paths({"/a.md"});
    // The baseline 1/1 was taken by set_main_paths, so 2/2 is already a change at the first poll.
    // Updating the list must keep that candidate, or the next poll would count as a first sight
    // and report nothing.
    disk.put("/a.md", 2, 2);
    watcher.poll();  // candidate seen
    watcher.set_main_paths({"/a.md", "/b.md"});
    EXPECT_EQ(watcher.poll(), (Changes{{"/a.md", false}}));  // the candidate survived

    // If the old entry survived removal, 3/3 would differ from the reported 2/2 and be announced
    // at the second poll below.
    disk.put("/a.md", 3, 3);
    watcher.set_main_paths({});
    watcher.set_main_paths({"/a.md"});  // fresh baseline: 3 is the settled state
    EXPECT_EQ(watcher.poll(), Changes{});
    EXPECT_EQ(watcher.poll(), Changes{});
}

TEST(Watcher, UpdatesGoThroughWhileAPassReadsTheDisk) {
    FakeDisk disk;
    disk.put("/a.md", 1, 1);
    auto options = disk.options();
    auto from_disk = options.read_stamp;
    FileWatcher* watcher_seen = nullptr;
    std::atomic<bool> swapped{false};
    bool updated_in_time = false;
    std::thread updater;
    options.read_stamp = [&](const std::string& path) -> std::optional<FileStamp> {
        // The order of the tests matters: while watcher_seen is null, the baseline read made by
        // set_main_paths goes straight to the disk without using up the single swap. After the
        // exchange, the updater's own read through this hook also goes to the disk instead of
        // starting another swap.
        if (!watcher_seen || swapped.exchange(true)) return from_disk(path);
        // Mid-pass: the file is replaced and the page drops and re-adds it.
        disk.put("/a.md", 2, 2);
        // Shared with the updater, so the promise stays alive if the wait below times out and this
        // call returns first.
        auto done = std::make_shared<std::promise<void>>();
        updater = std::thread([&, done] {
            watcher_seen->set_main_paths({});
            watcher_seen->set_main_paths({"/a.md"});
            done->set_value();
        });
        // The wait is bounded so that a watcher holding its lock during reads fails the test
        // instead of deadlocking: the hook would return, the lock be released and the updater
        // finish.
        updated_in_time = done->get_future().wait_for(testing_support::kThreadCeiling) == std::future_status::ready;
        return std::nullopt;  // what this pass saw before the swap
    };
    FileWatcher watcher(options);
    watcher.set_main_paths({"/a.md"});
    watcher_seen = &watcher;

    Changes changes = watcher.poll();
    updater.join();
    EXPECT_TRUE(updated_in_time) << "the table was locked while the disk was read";
    // The stale look belongs to the dropped entry: no false "missing".
    EXPECT_EQ(changes, Changes{});
    // The re-added entry took its baseline from the replaced file, so its reported stamp is 2/2
    // although this pass returned nothing for the old one.
    EXPECT_EQ(watcher.state_of("/a.md")->reported, (FileStamp{2, 2}));
}

TEST(Watcher, MergesBothSourcesMainFirst) {
    // Paths are compared after tidying slashes: //a.md and /b.md/ repeat main entries and drop
    // out, while /B.md differs by case and stays.
    EXPECT_EQ(quorvale::merge_watch_lists({"/a.md", "/b.md"}, {"//a.md", "/c.md", "/B.md", "/b.md/"}),
              (std::vector<std::string>{"/a.md", "/b.md", "/c.md", "/B.md"}));

    FakeDisk disk;
    disk.put("/a.md", 1, 1);
    disk.put("/A.md", 1, 1);
    FileWatcher watcher(disk.options());
    // The floating list is set first on purpose: the main window's spelling must replace /x//a.md
    // even when it arrives later.
    watcher.set_float_paths({"/x//a.md", "/A.md"});
    watcher.set_main_paths({"/x/a.md"});
    auto watched = watcher.watched_paths();
    std::sort(watched.begin(), watched.end());
    // Case-only variants are two files here; the main window's form wins.
    EXPECT_EQ(watched, (std::vector<std::string>{"/A.md", "/x/a.md"}));
}

TEST(Watcher, StampsComeFromRegularFilesOnly) {
    documents_test::ScratchDir dir;
    std::string file = dir.write("a.md", "12345");
    auto stamp = quorvale::read_file_stamp(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_TRUE(stamp->modified);

    ASSERT_EQ(::symlink(file.c_str(), dir.path("link.md").c_str()), 0);
    // A link is followed, so it yields the stamp of its target; the dangling link, folder and pipe
    // below exist as names but give no stamp.
    EXPECT_EQ(quorvale::read_file_stamp(dir.path("link.md")), stamp);
    ASSERT_EQ(::symlink(dir.path("none").c_str(), dir.path("dangling.md").c_str()), 0);
    EXPECT_FALSE(quorvale::read_file_stamp(dir.path("dangling.md")));
    ASSERT_EQ(::mkdir(dir.path("folder.md").c_str(), 0755), 0);
    EXPECT_FALSE(quorvale::read_file_stamp(dir.path("folder.md")));
    ASSERT_EQ(::mkfifo(dir.path("pipe.md").c_str(), 0644), 0);
    EXPECT_FALSE(quorvale::read_file_stamp(dir.path("pipe.md")));
}

TEST(Watcher, ThreadSendsEventsAfterEachWait) {
    FakeDisk disk;
    disk.put("/a.md", 1, 1);
    // The mutex and the list are declared before the watcher, so they are destroyed after it; the
    // callback refers to both.
    std::mutex mutex;
    std::vector<Json> sent;
    FileWatcher watcher(disk.options(std::chrono::milliseconds(5)));
    watcher.set_main_paths({"/a.md"});
    watcher.ensure_started([&](const std::string& event, const Json& payload) {
        EXPECT_EQ(event, "quorvale://file-changed");
        std::lock_guard lock(mutex);
        sent.push_back(payload);
    });
    // Were this callback to replace the first, nothing would reach the list and the loop below
    // would run to its ceiling.
    watcher.ensure_started(kNoEmit);  // a second start does nothing
    disk.remove("/a.md");
    const auto ceiling = std::chrono::steady_clock::now() + testing_support::kThreadCeiling;
    while (std::chrono::steady_clock::now() < ceiling) {
        {
            std::lock_guard lock(mutex);
            if (!sent.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mutex);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (Json{{"path", "/a.md"}, {"missing", true}}));
}

TEST(WatchFiles, ChecksWindowLimitAndPathsBeforeChangingAnything) {
    FakeDisk disk;
    FileWatcher watcher(disk.options());
    // Returns the refusal text, or "no error" when the command went through, in which case its
    // result must also be null.
    auto call = [&](Json paths, std::optional<std::string> window = "main") {
        return error_of([&] {
            EXPECT_EQ(quorvale::watch_files_on(watcher, invocation("watch_files", {{"paths", paths}}, window), kNoEmit),
                      nullptr);
        });
    };
    Json thirty_two = Json::array();
    for (int i = 0; i < 32; ++i) thirty_two.push_back("/doc" + std::to_string(i) + ".md");
    EXPECT_EQ(call(thirty_two), "no error");
    EXPECT_EQ(watcher.watched_paths().size(), 32u);

    Json thirty_three = thirty_two;
    thirty_three.push_back("/one-more.md");
    EXPECT_EQ(call(thirty_three), "Too many files");
    // One relative path refuses the whole list; the valid /a.md beside it is not added either, as
    // the count of 32 checked below confirms.
    EXPECT_EQ(call(Json{"/a.md", "b.md"}), "Expected absolute paths");
    EXPECT_EQ(call(Json::array(), "float-doc-1"), "Only the main window can watch files");
    EXPECT_EQ(call(Json::array(), std::nullopt), "current webview is not a WebviewWindow");
    EXPECT_EQ(call("/a.md"),
              "invalid args `paths` for command `watch_files`: invalid type: string \"/a.md\", expected a sequence");
    EXPECT_EQ(watcher.watched_paths().size(), 32u);  // refusals left the watch as it was

    // An empty list is a valid request that clears the main window's files, not a refusal.
    EXPECT_EQ(call(Json::array()), "no error");
    EXPECT_TRUE(watcher.watched_paths().empty());
}

TEST(WatchFiles, EmptyMainListKeepsTheFloatingReadersFiles) {
    FakeDisk disk;
    FileWatcher watcher(disk.options());
    // Unusable entries are dropped before the limit of 15 is applied: with "" and relative.md
    // gone, layer0 to layer14 fit. Had they been counted, layer12 would be the last one in. Extra
    // layers are left out quietly, whereas watch_files refuses a list that is too long.
    std::vector<std::string> layers{"", "relative.md"};
    for (int i = 0; i < 20; ++i) layers.push_back("/layer" + std::to_string(i) + ".md");
    quorvale::rebuild_watch_set_on(watcher, layers, kNoEmit);
    EXPECT_EQ(watcher.watched_paths().size(), 15u);
    EXPECT_TRUE(watcher.state_of("/layer14.md"));
    EXPECT_FALSE(watcher.state_of("/layer15.md"));

    // The main window's file comes on top of the 15 floating ones, making 16; clearing the main
    // list takes away only that one.
    quorvale::watch_files_on(watcher, invocation("watch_files", {{"paths", Json{"/main.md"}}}), kNoEmit);
    EXPECT_EQ(watcher.watched_paths().size(), 16u);
    quorvale::watch_files_on(watcher, invocation("watch_files", {{"paths", Json::array()}}), kNoEmit);
    EXPECT_EQ(watcher.watched_paths().size(), 15u);
}

}  // namespace
