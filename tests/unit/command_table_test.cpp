/*
 * Sends commands through command_table against a fake app and checks who answers, when, and on
 * which thread. A Call holds an invocation and its answer; the invocation is moved into the table
 * while the answer stays behind for the test to read. Work handed off waits in the app's tasks
 * until run_tasks, so a test can look at the state before and after. Command bodies are shared by
 * the whole process, so a test that installs one puts the old body back at its end.
 */
#include "lib/command_table.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "lib/context.hpp"

using framework::Json;
using quorvale::command_table;
using testing_support::Call;
using testing_support::FakeApp;

namespace {

// Swaps the whole updater entry for one holding just this key, so the answer cannot depend on
// anything else in that entry.
FakeApp app_with_key(Json pubkey) {
    FakeApp app;
    app.mutable_context().config.plugins["updater"] = Json{{"pubkey", std::move(pubkey)}};
    return app;
}

TEST(CommandTable, MatchesWholeNamesByteForByte) {
    struct Case {
        const char* name;
        bool handled;
    };
    const Case cases[] = {
        {"take_pending_files", true},
        {"take_pending_float_files", true},
        {"float_hover_end", true},
        {"set_float_on_top", true},
        {"check_update", true},
        {"Take_Pending_Files", false},
        {"TAKE_PENDING_FILES", false},
        {"take_pending", false},
        {"take_pending_files_", false},
        {" take_pending_files", false},
        {"plugin:opener|open_url", false},
        {"", false},
        {"no_such_command", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        Call call(c.name, Json::object());
        EXPECT_EQ(command_table(app, std::move(call.invocation)), c.handled);
        EXPECT_EQ(app.tasks.size(), c.handled ? 1u : 0u);
        EXPECT_FALSE(call.answer->answered);  // unhandled: left to the framework
    }
    // A NUL inside the name is part of the name.
    FakeApp app;
    // The length is given because a plain literal would stop at the NUL: 18 characters plus the
    // NUL make 19. Code that compared C strings would take this for the real command.
    Call call(std::string("take_pending_files\0", 19), Json::object());
    EXPECT_FALSE(command_table(app, std::move(call.invocation)));
}

TEST(CommandTable, EveryCommandIsRoutedAndAnswersOnce) {
    ASSERT_EQ(quorvale::kCommands.size(), 30u);
    for (const auto& command : quorvale::kCommands) {
        SCOPED_TRACE(std::string(command.name));
        FakeApp app;
        Call call(std::string(command.name), Json::object());
        ASSERT_TRUE(command_table(app, std::move(call.invocation)));
        const bool at_once = command.name == "watch_files" || command.name == "update_configuration";
        EXPECT_EQ(command.runs == quorvale::Runs::AtOnce, at_once);
        // Immediate commands have answered before the table returns; tasks only once they run.
        EXPECT_EQ(call.answer->answered, at_once);
        EXPECT_EQ(app.tasks.size(), at_once ? 0u : 1u);
        app.run_tasks();
        EXPECT_EQ(call.answer->count, 1);
        // update_configuration has a real answer, tested on its own below; the other commands
        // still have the body that refuses, and the refusal must arrive as an error, not as a
        // result.
        if (command.name != "update_configuration") {
            EXPECT_FALSE(call.answer->ok);
            EXPECT_EQ(call.answer->payload, "Not available in this version");
        }
    }
}

TEST(CommandTable, UpdateConfigurationAnswersInTheMainWindowOnly) {
    struct Case {
        const char* name;
        Json pubkey;
        std::optional<std::string> window;
        bool ok;
        const char* payload;
    };
    // The three refused cases use the compiled key, so only the calling window can make them fail.
    // main2 shows that the whole label is compared and not just its start.
    const Case cases[] = {
        {"main with the compiled key", quorvale::kUpdatePubkey, "main", true, R"({"enabled":true})"},
        {"main with a placeholder key", "REPLACE_WITH_YOUR_PUBLIC_KEY_FROM_THE_SIGNER_TOOL", "main", true,
         R"({"enabled":false})"},
        {"a floating reader", quorvale::kUpdatePubkey, "float-x", false,
         "Updates are available in the main window only"},
        {"a label that only starts with main", quorvale::kUpdatePubkey, "main2", false,
         "Updates are available in the main window only"},
        {"no calling window", quorvale::kUpdatePubkey, std::nullopt, false,
         "current webview is not a WebviewWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app = app_with_key(c.pubkey);
        Call call("update_configuration", Json{{"extra", 1}}, c.window);
        ASSERT_TRUE(command_table(app, std::move(call.invocation)));
        EXPECT_TRUE(app.tasks.empty());
        EXPECT_EQ(call.answer->ok, c.ok);
        // A result is kept as JSON text and an error as the bare message, so one string comparison
        // serves both.
        EXPECT_EQ(call.answer->payload, c.payload);
    }
}

TEST(CommandTable, InstalledBodiesRunOnAWorkerWithTheirArgumentTexts) {
    auto restore = quorvale::command_body("set_window_edge");
    ASSERT_TRUE(quorvale::set_command_body("set_window_edge", [](framework::App&, framework::Invocation& call) {
        // The body has no error path of its own: a missing or non-string color has to come out of
        // arg_string and reach the answer as its error text.
        return Json(call.window() + ":" + call.arg_string("color"));
    }));
    // One extra letter makes the name unknown, and an unknown name is refused rather than added as
    // a new command.
    EXPECT_FALSE(quorvale::set_command_body("set_window_edges", restore));

    struct Case {
        const char* name;
        Json args;
        bool ok;
        std::string payload;
    };
    const Case cases[] = {
        {"colour given, extra keys ignored", Json{{"color", "#102030"}, {"extra", true}}, true,
         R"("float-x:#102030")"},
        {"colour missing", Json::object(), false,
         "invalid args `color` for command `set_window_edge`: command set_window_edge missing required key color"},
        {"colour a number", Json{{"color", 5}}, false,
         "invalid args `color` for command `set_window_edge`: invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        Call call("set_window_edge", c.args, "float-x");
        ASSERT_TRUE(command_table(app, std::move(call.invocation)));
        EXPECT_FALSE(call.answer->answered);
        app.run_tasks();
        EXPECT_EQ(call.answer->ok, c.ok);
        EXPECT_EQ(call.answer->payload, c.payload);
    }
    quorvale::set_command_body("set_window_edge", restore);
}

TEST(CommandTable, TasksRunOnAnotherThread) {
    struct ThreadedApp : FakeApp {
        std::vector<std::thread> workers;
        void spawn(std::function<void()> task) override { workers.emplace_back(std::move(task)); }
        ~ThreadedApp() override {
            // Destroying a std::thread that is still joinable ends the process, so this covers a
            // return from the test at a failed assertion.
            for (auto& worker : workers) worker.join();
        }
    } app;
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    auto restore = quorvale::command_body("reveal_main");
    quorvale::set_command_body("reveal_main", [&](framework::App&, framework::Invocation&) {
        ran_on = std::this_thread::get_id();
        return Json(nullptr);
    });
    Call call("reveal_main", Json::object());
    ASSERT_TRUE(command_table(app, std::move(call.invocation)));
    // The join must come before ran_on and the answer are read: it waits for the worker and makes
    // its writes visible here.
    for (auto& worker : app.workers) worker.join();
    // These threads are joined already and a second join in the destructor would throw, so the
    // list is emptied.
    app.workers.clear();
    EXPECT_NE(ran_on, caller);
    EXPECT_EQ(call.answer->payload, "null");
    quorvale::set_command_body("reveal_main", restore);
}

}  // namespace
