// A stand-in for the running application: records window requests and
// events in one ordered log, and holds spawned tasks until the test runs them.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/plugins.hpp"

namespace testing_support {

// The words returned here go into FakeApp's log, which tests compare as exact text, so changing a
// spelling breaks those expectations.
inline const char* request_name(framework::WindowRequest request) {
    using R = framework::WindowRequest;
    switch (request) {
        case R::Minimize: return "minimize";
        case R::Unminimize: return "unminimize";
        case R::Show: return "show";
        case R::Hide: return "hide";
        case R::SetFocus: return "set_focus";
        case R::Close: return "close";
        case R::SetTitle: return "set_title";
        case R::SetAlwaysOnTop: return "set_always_on_top";
        case R::SetPosition: return "set_position";
    }
    // Reached only for a value outside the listed cases. With no default in the switch, a compiler
    // that checks enum switches can point out a missing enumerator.
    return "?";
}

// `labels` alone decides whether a window exists. A close request is only logged, so a test that
// wants a window gone erases its label and raises the Destroyed event itself.
class FakeApp : public framework::App {
public:
    FakeApp() = default;
    explicit FakeApp(framework::Context context) : context_(std::move(context)) {}

    framework::Context& mutable_context() { return context_; }
    const framework::Context& context() const override { return context_; }

    std::set<std::string> labels{"main"};
    // "request {label} {name}", "emit {event} {payload}", "emit_to {label} {event} {payload}"
    std::vector<std::string> log;
    // Emits add lines to `log` but nothing here, so an index counts requests, not log lines. Clear
    // both together to keep them in step.
    std::vector<framework::Json> request_values;  // one per request in `log`
    std::deque<std::function<void()>> tasks;
    bool run_tasks_inline = false;

    std::optional<framework::Window> get_window(const std::string& label) override {
        if (!labels.count(label)) return std::nullopt;
        return framework::Window(*this, label);
    }
    // The set is sorted, so windows come back in label order, not in the order they were made.
    std::vector<framework::Window> windows() override {
        std::vector<framework::Window> all;
        for (const auto& label : labels) all.emplace_back(*this, label);
        return all;
    }
    // A request to an unknown label is still logged and then answered with false. Show and Hide
    // leave the stored state's visibility as it was.
    bool window_request(const std::string& label, framework::WindowRequest request,
                        const framework::Json& value) override {
        log.push_back("request " + label + " " + request_name(request));
        request_values.push_back(value);
        // The label check keeps `states[label]` from adding an entry for a window that does not
        // exist. A missing coordinate counts as 0.
        if (request == framework::WindowRequest::SetPosition && labels.count(label)) {
            states[label].x = value.value("x", 0);
            states[label].y = value.value("y", 0);
        }
        return labels.count(label) > 0;
    }
    // Windows made at run time, and where each window is; a new one takes
    // `new_window_state`.
    std::vector<framework::WindowDefinition> created;
    std::map<std::string, framework::WindowState> states;
    framework::WindowState new_window_state{};
    bool refuse_creation = false;

    // The stored state comes from `new_window_state`, not from the definition, so a size or
    // visibility asked for there shows up only in `created`.
    bool create_window(const framework::WindowDefinition& definition) override {
        if (refuse_creation) return false;
        labels.insert(definition.label);
        created.push_back(definition);
        states[definition.label] = new_window_state;
        return true;
    }
    std::optional<framework::WindowState> window_state(const std::string& label) override {
        if (!labels.count(label)) return std::nullopt;
        auto it = states.find(label);
        // An open window without an entry, such as "main" at the start, gets a default state
        // rather than nullopt.
        return it == states.end() ? framework::WindowState{} : it->second;
    }
    void emit(const std::string& event, const framework::Json& payload) override {
        log.push_back("emit " + event + " " + payload.dump());
    }
    // Logged even when no such window is open, so an empty log proves that nothing was sent.
    void emit_to(const std::string& label, const std::string& event, const framework::Json& payload) override {
        log.push_back("emit_to " + label + " " + event + " " + payload.dump());
    }
    // Runs the function before returning, so dispatched work is finished when the caller goes on.
    void dispatch(std::function<void()> fn) override { fn(); }
    bool on_main_thread() const override { return true; }
    void spawn(std::function<void()> task) override {
        if (run_tasks_inline) return task();
        tasks.push_back(std::move(task));
    }
    void run_tasks() {
        while (!tasks.empty()) {
            // The task leaves the queue before it runs, because it may spawn more. Those join the
            // end and run in this same loop.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    void add_plugin(framework::Plugin plugin) override { plugins_.insert(plugin.name); }
    bool has_plugin(const std::string& name) const override { return plugins_.count(name) > 0; }
    std::vector<std::string> open_files(const framework::OpenDialogOptions&) override { return {}; }
    std::optional<std::string> save_file(const framework::SaveDialogOptions&) override { return std::nullopt; }

private:
    framework::Context context_;
    std::set<std::string> plugins_;
};

// One call with a responder that keeps its answer.
struct Call {
    struct Answer {
        bool answered = false;
        bool ok = false;
        std::string payload;
        framework::Blobs blobs;
        // Counts the answers, so a second one can be noticed; the other fields just keep the
        // latest.
        int count = 0;
    };
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    framework::Invocation invocation;

    Call(std::string name, framework::Json args, std::optional<std::string> window = std::string("main")) {
        invocation.name = std::move(name);
        invocation.args = std::move(args);
        invocation.window_label = std::move(window);
        // The responder holds its own share of the answer instead of pointing at this Call, so it
        // can still answer after the Call is gone.
        auto sink = answer;
        invocation.responder = std::make_shared<framework::Responder>([sink](bool ok, std::string payload,
                                                                             framework::Blobs blobs) {
            sink->answered = true;
            sink->ok = ok;
            sink->payload = std::move(payload);
            sink->blobs = std::move(blobs);
            ++sink->count;
        });
    }
};

}  // namespace testing_support
