/*
 * Checks how file names on a command line reach the page. Arguments are reduced to existing
 * regular files and queued in one of two shared lists, PENDING for the main window or
 * PENDING_FLOAT for floating readers. A second launch also emits an event, in the plain case after
 * asking the main window forward, while a first launch only queues. The tests read a list with
 * take_all, which empties it too, and compare the FakeApp log entry by entry, so the order of the
 * requests counts.
 */
#include "lib/launch.hpp"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quorvale::collect_file_args;
using quorvale::on_second_instance;
using quorvale::PENDING;
using quorvale::PENDING_FLOAT;
using testing_support::FakeApp;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// A working folder with a few files, and empty pending lists around each test.
class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        // The lists are globals that outlive a test, so whatever an earlier one left would show up
        // in the next comparison.
        PENDING.take_all();
        PENDING_FLOAT.take_all();
        cwd = dir.path().string();
        write_file(dir.path() / "a.md", "# a");
        write_file(dir.path() / "b.md", "# b");
        // With files named like the switch on disk, a test can see that --float is also tried as a
        // file name.
        write_file(dir.path() / "--float", "a file named like the switch");
        write_file(dir.path() / "--FLOAT", "and one in capitals");
        fs::create_directories(dir.path() / "folder");
    }
    void TearDown() override {
        PENDING.take_all();
        PENDING_FLOAT.take_all();
    }
    // Joins as plain text, without tidying the path, because the code under test does the same:
    // ./b.md is expected as the folder followed by /./b.md.
    std::string at(const std::string& name) const { return cwd + "/" + name; }

    TempDir dir;
    std::string cwd;
};

TEST_F(Launch, CollectsExistingRegularFilesInArgumentOrder) {
    const std::string non_utf8 = "caf\xe9.md";  // Latin-1 name, not valid UTF-8
    write_file(dir.path() / non_utf8, "x");
    // A FIFO exists but is not a regular file. Opening one for reading would wait for a writer, so
    // it has to be turned away by its type.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_symlink(at("b.md"), at("link.md"));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    // Expected paths are the joined names, not resolved ones: link.md stays link.md although the
    // check follows it to b.md. Order and duplicates are kept, and --float=1 drops out only
    // because no such file exists.
    const Case cases[] = {
        {"relative names join the working folder", {"a.md", "./b.md"}, {at("a.md"), at("./b.md")}},
        {"absolute names stay as they are", {at("a.md")}, {at("a.md")}},
        {"missing file and folder leave no trace, duplicates stay",
         {"a.md", "missing.md", "folder", "a.md"},
         {at("a.md"), at("a.md")}},
        {"switches are tried as file names", {"--float", "--FLOAT", "--float=1"}, {at("--float"), at("--FLOAT")}},
        {"a link is followed", {"link.md"}, {at("link.md")}},
        {"a FIFO is no document", {"pipe", "/dev/null"}, {}},
        {"empty argument", {""}, {}},
        {"bytes that are not UTF-8", {non_utf8}, {at(non_utf8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect_file_args(c.args, cwd), c.expected);
    }
    // A working folder with a trailing separator gets no second one.
    EXPECT_EQ(collect_file_args({"a.md"}, cwd + "/"), std::vector<std::string>{at("a.md")});
}

TEST_F(Launch, EmptyWorkingFolderTriesNamesUnchanged) {
    // Without a folder to join, a.md is looked up in the test process's own working folder, where
    // no such file is expected; the absolute name does not depend on it.
    EXPECT_EQ(collect_file_args({"a.md", at("b.md")}, ""), std::vector<std::string>{at("b.md")});
}

TEST_F(Launch, FloatFlagIsTheExactWholeArgument) {
    using quorvale::float_flag;
    EXPECT_TRUE(float_flag({"a.md", "--float"}));
    EXPECT_FALSE(float_flag({"--FLOAT"}));
    EXPECT_FALSE(float_flag({"--float=1"}));
    // A trailing space is enough to make it another argument; nothing is trimmed.
    EXPECT_FALSE(float_flag({"--float "}));
    EXPECT_FALSE(float_flag({}));
}

TEST_F(Launch, SecondInstanceBringsTheMainWindowForward) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // program path first
        std::vector<std::string> pending;
    };
    const Case cases[] = {
        {"no arguments at all", {}, {}},
        {"program path only", {"/usr/bin/quorvale"}, {}},
        {"files, a folder and a missing name",
         {"/usr/bin/quorvale", "a.md", "missing.md", "folder", "a.md"},
         {"a.md", "a.md"}},
        {"the switch in capitals is a file name", {"/usr/bin/quorvale", "--FLOAT"}, {"--FLOAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        on_second_instance(app, c.args, cwd);
        // The log is the same for all rows, even with no arguments or no usable files: the window
        // is asked forward first and the event comes last.
        EXPECT_EQ(app.log, (std::vector<std::string>{"request main unminimize", "request main show",
                                                     "request main set_focus", "emit quorvale://pending null"}));
        std::vector<std::string> expected;
        for (const auto& name : c.pending) expected.push_back(at(name));
        // Reading the list here also clears it for the next row, since SetUp runs once per test
        // and not once per row.
        EXPECT_EQ(PENDING.take_all(), expected);
        EXPECT_TRUE(PENDING_FLOAT.take_all().empty());
    }
}

TEST_F(Launch, FloatLaunchWithFilesLeavesTheMainWindowAlone) {
    FakeApp app;
    // The file named "--float" is opened as well as switching the launch.
    on_second_instance(app, {"/usr/bin/quorvale", "--float", "b.md"}, cwd);

    EXPECT_EQ(app.log, std::vector<std::string>{"emit quorvale://pending-float null"});
    EXPECT_EQ(PENDING_FLOAT.take_all(), (std::vector<std::string>{at("--float"), at("b.md")}));
    EXPECT_TRUE(PENDING.take_all().empty());
}

TEST_F(Launch, FloatLaunchWithoutUsableFilesActsLikeAPlainOne) {
    TempDir empty;  // no file named "--float" here
    FakeApp app;
    // The switch alone does not decide: with no file left after filtering, the launch falls back
    // to the main window and its event.
    on_second_instance(app, {"/usr/bin/quorvale", "--float", "missing.md"}, empty.path().string());

    EXPECT_EQ(app.log, (std::vector<std::string>{"request main unminimize", "request main show",
                                                 "request main set_focus", "emit quorvale://pending null"}));
    EXPECT_TRUE(PENDING.take_all().empty());
    EXPECT_TRUE(PENDING_FLOAT.take_all().empty());
}

TEST_F(Launch, ClosedMainWindowStillGetsTheFilesAndTheEvent) {
    FakeApp app;
    // With no window labels the app has no main window, so the three window requests drop out of
    // the log while the queue and the event stay.
    app.labels.clear();
    on_second_instance(app, {"/usr/bin/quorvale", "a.md"}, cwd);

    EXPECT_EQ(app.log, std::vector<std::string>{"emit quorvale://pending null"});
    EXPECT_EQ(PENDING.take_all(), std::vector<std::string>{at("a.md")});
}

TEST_F(Launch, FirstLaunchQueuesWithoutEvents) {
    // Unlike on_second_instance, this call gets its arguments without the program path. The count
    // is 3 because the file named --float is queued along with the two documents.
    auto launch = quorvale::queue_launch_files({"--float", "a.md", "b.md"}, cwd);
    EXPECT_TRUE(launch.float_launch);
    EXPECT_EQ(launch.count, 3u);
    EXPECT_EQ(PENDING_FLOAT.take_all(), (std::vector<std::string>{at("--float"), at("a.md"), at("b.md")}));

    launch = quorvale::queue_launch_files({"a.md"}, cwd);
    EXPECT_FALSE(launch.float_launch);
    EXPECT_EQ(PENDING.take_all(), std::vector<std::string>{at("a.md")});
}

TEST(LaunchScript, OnlyTheMainWindowOfALaunchWithTabFilesIsTold) {
    // Builds a config with two windows so each check can tell main from another label. The braces
    // passed in are the float flag and the file count, so {false, 2} is a plain launch with two
    // files.
    const auto config_with = [](const quorvale::LaunchFiles& launch) {
        framework::Config config;
        config.windows.resize(2);
        config.windows[0].label = "main";
        config.windows[1].label = "other";
        quorvale::tell_page_of_launch_files(config, launch);
        return config;
    };
    const auto told = config_with({false, 2});
    ASSERT_EQ(told.windows[0].initialization_scripts.size(), 1u);
    EXPECT_NE(told.windows[0].initialization_scripts[0].find("__QUORVALE_LAUNCH__"), std::string::npos);
    EXPECT_NE(told.windows[0].initialization_scripts[0].find("files: 2"), std::string::npos);
    EXPECT_TRUE(told.windows[1].initialization_scripts.empty());
    // No files, or files meant for floating readers: the start page as ever.
    EXPECT_TRUE(config_with({false, 0}).windows[0].initialization_scripts.empty());
    // Two files are queued here, yet the float flag alone keeps the script out.
    EXPECT_TRUE(config_with({true, 2}).windows[0].initialization_scripts.empty());
}

TEST(PendingList, ConcurrentFillersLoseNothing) {
    quorvale::PendingList list;
    std::vector<std::thread> threads;
    std::vector<std::string> drained;
    std::mutex drained_mutex;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) list.append({"p"});
        });
    // Drains while the four fillers are still appending, so an entry lost between a take and an
    // append would lower the total.
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            auto taken = list.take_all();
            std::lock_guard lock(drained_mutex);
            drained.insert(drained.end(), taken.begin(), taken.end());
        }
    });
    for (auto& thread : threads) thread.join();
    // Taken after all threads have joined, so nothing can be appended behind it. 4 fillers times
    // 500 entries must give 2000, however they split between drained and rest.
    auto rest = list.take_all();
    EXPECT_EQ(drained.size() + rest.size(), 2000u);
    EXPECT_TRUE(list.take_all().empty());
}

}  // namespace
