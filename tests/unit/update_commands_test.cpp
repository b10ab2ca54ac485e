/*
 * Runs the check and install commands against a fake app and looks at three things: the answer,
 * the pending update left behind and the hooks that were called. Each test builds a Harness from
 * an updater configuration, usually stores an update, and issues commands through call. The slot
 * is inspected afterwards with take, which empties it, so that step has to follow the commands.
 * Endpoints point at a loopback port where no server is expected, so requests fail without leaving
 * the machine.
 */
#include "updates/update_commands.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "temp_dir.hpp"

using quorvale::FoundUpdate;
using quorvale::Json;
using quorvale::PendingUpdate;
using quorvale::UpdaterHooks;
using testing_support::Call;
using testing_support::FakeApp;

namespace {

// Longer than 40 characters and without a placeholder mark, so the updater counts as configured
// and the tests get past that check.
const std::string kKey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEI0M0Y5QkZDNEM0MjkzNQpSV1E=";

struct Harness {
    FakeApp app;
    std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
    testing_support::TempDir temp;
    std::vector<std::string> opened;
    int exits = 0;
    UpdaterHooks hooks;

    explicit Harness(Json updater) {
        // The running version; the 1.3.0 that the tests store is newer.
        app.mutable_context().config.version = "1.2.2";
        app.mutable_context().config.plugins["updater"] = std::move(updater);
        // The app and the harness share one object, so a test sees the very slot that the commands
        // work on.
        app.manage(pending);
        // The hooks only record what would have happened: no installer opens and the test process
        // goes on. They capture this, so a Harness must stay where it was built.
        hooks.open_installer = [this](const std::string& path) { opened.push_back(path); };
        hooks.exit_process = [this] { ++exits; };
        hooks.temp_folder = temp.path();
    }

    // {ok, payload}
    std::pair<bool, std::string> call(const char* command, const char* window = "main") {
        Call call(command, Json::object(), std::string(window));
        framework::answer_with(call.invocation, [&] {
            // Any name other than check_update runs the install body, so a misspelt command would
            // test the wrong one.
            return std::string(command) == "check_update" ? quorvale::check_update_body(app, call.invocation, hooks)
                                                          : quorvale::install_update_body(app, call.invocation, hooks);
        });
        return {call.answer->ok, call.answer->payload};
    }
};

Json configured(const char* endpoint = "https://127.0.0.1:9/updates/latest.json") {
    return Json{{"endpoints", {endpoint}}, {"pubkey", kKey}, {"requireSignedVersion", true}};
}

TEST(UpdateCommands, RefuseEveryWindowButMainFirst) {
    // One configuration has a usable key and the other a placeholder. Both must give the window
    // message, which shows that the window is judged before the key.
    for (Json updater : {configured(), Json{{"pubkey", "REPLACE_ME"}}}) {
        Harness h(updater);
        h.pending->store(FoundUpdate{"1.3.0", "https://127.0.0.1:9/p.deb", "s"});
        for (const char* command : {"check_update", "install_update"}) {
            EXPECT_EQ(h.call(command, "float-1"),
                      std::make_pair(false, std::string("Updates are available in the main window only")));
        }
        // install_update was refused too, so the update must still be in the slot.
        EXPECT_TRUE(h.pending->take());
    }
}

TEST(UpdateCommands, WithoutARealKeyNothingIsFetchedOrTaken) {
    Harness h(Json{{"endpoints", {"https://127.0.0.1:9/updates/latest.json"}}, {"pubkey", "<your key here>"}});
    h.pending->store(FoundUpdate{"1.3.0", "https://127.0.0.1:9/p.deb", "s"});
    // The two commands differ here: a check without a real key succeeds and reports nothing
    // available, while an install is an error.
    EXPECT_EQ(h.call("check_update"), std::make_pair(true, std::string(R"({"available":false,"version":null})")));
    EXPECT_EQ(h.call("install_update"), std::make_pair(false, std::string("Updates are not configured")));
    EXPECT_TRUE(h.pending->take()) << "the pending update was touched";
}

TEST(UpdateCommands, AFailedCheckKeepsWhatWasPending) {
    // Plain http is never requested; an unreachable port fails the same way.
    for (const char* endpoint : {"http://127.0.0.1:9/updates/latest.json", "https://127.0.0.1:9/updates/latest.json"}) {
        SCOPED_TRACE(endpoint);
        Harness h(configured(endpoint));
        h.pending->store(FoundUpdate{"1.3.0", "https://127.0.0.1:9/p.deb", "s"});
        EXPECT_EQ(h.call("check_update"), std::make_pair(false, std::string("Update check failed")));
        // A check that emptied the slot before its request succeeded would lose the 1.3.0 stored
        // above.
        auto kept = h.pending->take();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->version, "1.3.0");
    }
}

TEST(UpdateCommands, InstallNeedsAPendingUpdate) {
    Harness h(configured());
    EXPECT_EQ(h.call("install_update"), std::make_pair(false, std::string("No pending update")));
}

TEST(UpdateCommands, AFailedInstallPutsTheUpdateBackAndWritesNothing) {
    // A refused scheme, an unreachable host and a local file all end in the same message, so the
    // trace is what tells the rounds apart.
    for (const char* url : {"http://127.0.0.1:9/p.deb", "https://127.0.0.1:9/p.deb", "file:///etc/hostname"}) {
        SCOPED_TRACE(url);
        Harness h(configured());
        h.pending->store(FoundUpdate{"1.3.0", url, "s"});
        EXPECT_EQ(h.call("install_update"), std::make_pair(false, std::string("Update installation failed")));
        auto back = h.pending->take();
        ASSERT_TRUE(back);
        // Comparing the address shows that the stored update itself came back, not merely that the
        // slot is filled.
        EXPECT_EQ(back->download_url, url);
        EXPECT_TRUE(h.opened.empty());
        EXPECT_EQ(h.exits, 0);
        // The folder exists from the start, so being empty means that no part of a package was
        // left in it.
        EXPECT_TRUE(std::filesystem::is_empty(h.temp.path()));
    }
}

// Reaches the lock the way a failing operation would.
struct Breakable : PendingUpdate {
    void poison() {
        try {
            locked([]() -> int { throw std::runtime_error("failed under the lock"); });
        } catch (const std::runtime_error&) {
        }
    }
};

TEST(UpdateCommands, APoisonedStateAnswersUnavailable) {
    Harness h(configured());
    auto broken = std::make_shared<Breakable>();
    broken->poison();
    // Registered as PendingUpdate, it takes the place of the object from the Harness constructor.
    // h.pending still points to that first one and plays no part here.
    h.app.manage<PendingUpdate>(broken);
    EXPECT_EQ(h.call("install_update"), std::make_pair(false, std::string("Update state unavailable")));
}

}  // namespace
