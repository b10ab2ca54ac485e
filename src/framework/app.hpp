// The running application as the program's own code sees it, and the
// builder that assembles it. The GTK/WebKit backend implements `App`; tests
// use a fake.
//
// Thread rules: every method of `App` and `Window` may be called from any
// thread. Window requests and event sends are marshalled to the event-loop
// thread; `run_on_main` waits for the answer (called on the event-loop thread
// it runs the function inline).
#pragma once

#include <any>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "framework/command.hpp"
#include "framework/config.hpp"

namespace framework {

// The command-line switch that lets a WebDriver session drive the program.
inline constexpr const char* kAutomationSwitch = "--automation";

class App;

// A window found by label. Requests answer false when the window is gone or
// the request failed; callers in this program ignore that.
class Window {
public:
    Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
    const std::string& label() const { return label_; }

    bool minimize();
    bool unminimize();
    bool show();
    bool hide();
    bool set_focus();
    bool close();
    bool set_title(const std::string& title);
    bool set_always_on_top(bool on_top);

private:
    App* app_;
    std::string label_;
};

// SetTitle takes a string, SetAlwaysOnTop a boolean, SetPosition {x, y} in
// physical pixels (the outer corner).
enum class WindowRequest { Minimize, Unminimize, Show, Hide, SetFocus, Close, SetTitle, SetAlwaysOnTop, SetPosition };

// Where a window is and how it shows: the outer rectangle (frame included)
// in physical pixels, and the factor from logical to physical pixels.
struct WindowState {
    int x = 0, y = 0, width = 0, height = 0;
    double scale = 1.0;
    bool visible = false;
    bool minimized = false;
};

namespace window_event {
struct DragEnter { std::vector<std::string> paths; };
struct DragOver {};
struct DragDrop { std::vector<std::string> paths; };
struct DragLeave {};
struct Focused { bool gained; };
struct Destroyed {};
}  // namespace window_event

using WindowEvent = std::variant<window_event::DragEnter, window_event::DragOver, window_event::DragDrop,
                                 window_event::DragLeave, window_event::Focused, window_event::Destroyed>;

// Native file dialogs; they run on the event-loop thread while the calling
// worker waits.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};
struct OpenDialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = true;
    std::optional<std::string> directory;
};
struct SaveDialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    std::string file_name;
    std::optional<std::string> directory;
};

// One page printed to a PDF file: the sheet in inches and its margins in
// millimetres, no header or footer, backgrounds printed.
struct PdfPrintJob {
    std::string output_path;
    double width_in = 0;
    double height_in = 0;
    double top_mm = 0, side_mm = 0, bottom_mm = 0;
};
// Nothing when the print wrote the file, else its error text.
using PdfPrinted = std::function<void(std::optional<std::string> error)>;

// A file the application makes on request under its own origin, beside the
// embedded page files: its content type and bytes.
struct ServedFile {
    std::string type;
    std::string bytes;
};
// Called on a worker with the request's path (from the first "/" after the
// origin, without query or fragment); nothing answers 404.
using FileServer = std::function<std::optional<ServedFile>(const std::string& path)>;

class App {
public:
    virtual ~App() = default;

    virtual const Context& context() const = 0;

    // Windows.
    virtual std::optional<Window> get_window(const std::string& label) = 0;
    virtual std::vector<Window> windows() = 0;  // every window that holds a web view
    virtual bool window_request(const std::string& label, WindowRequest request, const Json& value = nullptr) = 0;
    virtual bool create_window(const WindowDefinition& definition) = 0;
    // Nothing when the window is gone.
    virtual std::optional<WindowState> window_state(const std::string&) { return std::nullopt; }

    // Events: to every window, or to the windows with this label.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;

    // Run on the event-loop thread.
    virtual void dispatch(std::function<void()> fn) = 0;
    virtual bool on_main_thread() const = 0;
    template <class F>
    auto run_on_main(F&& fn) -> decltype(fn());

    // Worker pool for task commands.
    virtual void spawn(std::function<void()> task) = 0;

    // Facilities added after start (the setup hook adds "updater").
    virtual void add_plugin(struct Plugin plugin) = 0;
    virtual bool has_plugin(const std::string& name) const = 0;

    // Prints the page of window `label` on the event-loop thread. Answers an
    // error text when the request cannot be delivered; otherwise `done` runs
    // once there when the print ends, or is dropped unrun when the
    // application ends first.
    virtual std::optional<std::string> print_to_pdf(const std::string& label, PdfPrintJob job, PdfPrinted done) {
        (void)label, (void)job, (void)done;
        return "printing is not available";
    }

    // Paths under `prefix` (which starts and ends with "/") are answered by
    // `server` instead of the page files. Frames may show them; a window's
    // own document never navigates to them, nor does a link or a form.
    virtual void serve(const std::string& prefix, FileServer server) { (void)prefix, (void)server; }

    // Dialogs (blocking; call from a worker).
    virtual std::vector<std::string> open_files(const OpenDialogOptions& options) = 0;
    virtual std::optional<std::string> save_file(const SaveDialogOptions& options) = 0;

    // Managed state, found by type.
    template <class T>
    std::shared_ptr<T> state() const {
        auto it = state_.find(std::type_index(typeid(T)));
        if (it == state_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }
    template <class T>
    void manage(std::shared_ptr<T> value) { state_[std::type_index(typeid(T))] = std::move(value); }

    const std::map<std::string, Json>& plugin_config() const { return context().config.plugins; }

private:
    std::map<std::type_index, std::any> state_;
};

template <class F>
auto App::run_on_main(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    dispatch([task] { (*task)(); });
    return result.get();
}

// A facility registered by name. Its commands are reached by the page as
// "plugin:{name}|{command}" after the permission check.
struct Plugin {
    std::string name;
    // Called once while the application is built, in registration order (or
    // by `add_plugin`). Throwing fails the build with the exception's text.
    // A later launch ends the build in the single-instance facility's init:
    // `Builder::run` then answers exit code 0.
    std::function<void(App&)> init;
    // Handles one command; false when the plugin has no such command.
    std::function<bool(App&, Invocation&)> handle;
};

using SetupHook = std::function<std::optional<std::string>(App&)>;  // error text or nothing
using WindowEventHandler = std::function<void(App&, const std::string& label, const WindowEvent&)>;
using CommandHandler = std::function<bool(App&, Invocation&&)>;     // false: not a command of ours

class Builder {
public:
    Builder& plugin(Plugin plugin);
    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        managed_.push_back([value](App& app) { app.manage(value); });
        return *this;
    }
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& invoke_handler(CommandHandler handler);
    // Runs on the event-loop thread once the loop has ended, before the
    // application is torn down: stop threads that call into it.
    Builder& on_exit(std::function<void()> hook);

    // Builds the application and runs its event loop on this thread.
    // Answers an error text when building fails; otherwise the process's
    // exit code once the event loop ends.
    std::variant<int, std::string> run(Context context, int argc, char** argv);

    std::vector<Plugin> plugins_;
    std::vector<std::function<void(App&)>> managed_;
    SetupHook setup_;
    WindowEventHandler window_event_;
    CommandHandler commands_;
    std::function<void()> exit_;
};

}  // namespace framework
