// An App that answers dialogs with prepared entries and records events.
#pragma once

#include <mutex>
#include <stdexcept>
#include <utility>

#include "framework/app.hpp"

namespace documents_test {

class FakeApp : public framework::App {
public:
    // Returned unchanged by every open_files call; left empty, it acts as a dialog with nothing
    // chosen.
    std::vector<std::string> dialog_answer;
    // One entry per open_files call, in call order, so a test can check the options it was given.
    std::vector<framework::OpenDialogOptions> dialogs;
    // emit holds this for each append; a test that reads events while another thread may still
    // emit must hold it too.
    std::mutex events_mutex;
    std::vector<std::pair<std::string, framework::Json>> events;

    // This is not a CommandError, so error_of lets it through and the test fails if a body asks
    // for the context.
    const framework::Context& context() const override { throw std::logic_error("no context in tests"); }
    std::optional<framework::Window> get_window(const std::string&) override { return std::nullopt; }
    std::vector<framework::Window> windows() override { return {}; }
    bool window_request(const std::string&, framework::WindowRequest, const framework::Json&) override {
        return false;
    }
    bool create_window(const framework::WindowDefinition&) override { return false; }
    void emit(const std::string& event, const framework::Json& payload) override {
        std::lock_guard lock(events_mutex);
        events.emplace_back(event, payload);
    }
    // The window label is dropped, so a recorded event does not tell whether it was sent to one
    // window or to all.
    void emit_to(const std::string&, const std::string& event, const framework::Json& payload) override {
        emit(event, payload);
    }
    // Runs fn before returning, on the caller's thread. A caller holding a plain mutex that fn
    // also locks would deadlock here.
    void dispatch(std::function<void()> fn) override { fn(); }
    bool on_main_thread() const override { return true; }
    // Also runs inline, so a task's effects are in place when spawn returns and tests need not
    // wait.
    void spawn(std::function<void()> task) override { task(); }
    void add_plugin(framework::Plugin) override {}
    bool has_plugin(const std::string&) const override { return false; }
    std::vector<std::string> open_files(const framework::OpenDialogOptions& options) override {
        dialogs.push_back(options);
        return dialog_answer;
    }
    std::optional<std::string> save_file(const framework::SaveDialogOptions&) override { return std::nullopt; }
};

// Pass std::nullopt as the window for a call that comes from no window at all.
inline framework::Invocation invocation(std::string name, framework::Json args,
                                        std::optional<std::string> window = "main") {
    framework::Invocation inv;
    inv.name = std::move(name);
    inv.args = std::move(args);
    inv.window_label = std::move(window);
    return inv;
}

// The sentence a body fails with, or "no error".
template <class F>
std::string error_of(F&& body) {
    // Only CommandError is turned into text; any other exception goes on to the test and fails it.
    try {
        body();
    } catch (const framework::CommandError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace documents_test
