// The GTK 3 / WebKitGTK application behind `framework::App`. Internal to
// src/framework/gtk/: nothing outside this folder sees a GTK type.
//
// Thread rules: every GTK and WebKit object is touched on the event-loop
// (main) thread only. Other threads hand plain owned data to `dispatch`,
// the one way onto the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "framework/folders.hpp"
#include "framework/worker_pool.hpp"

namespace framework::gtk {

inline constexpr const char* kScheme = "quorvale";
inline constexpr const char* kOrigin = "quorvale://localhost";
inline constexpr const char* kResizeEvent = "framework://resize";
// How long a later launch waits for the running instance to take it.
inline constexpr std::chrono::milliseconds kHandOffDeadline{10000};

// The path of an address of the origin ("/..." without query or fragment),
// or "" for any other address.
std::string origin_path(std::string_view uri);

// One window with its web view, owned by the main thread.
struct WindowRecord {
    std::string label;
    GtkWindow* window = nullptr;   // owned by GTK; destroyed with "destroy"
    WebKitWebView* view = nullptr;  // child of window
    WebKitUserContentManager* content = nullptr;  // one per view: tells us the caller
    bool drag_drop = true;
    std::vector<std::string> initialization_scripts;
    std::string start_uri;
    // The secret the top frame's bridge script sends with every message.
    std::string bridge_key;
    // The last primary press on the view, for start_dragging.
    guint press_button = 0;
    gdouble press_x = 0, press_y = 0;
    guint32 press_time = 0;
    // File drag in progress on the view.
    bool file_drag = false;
    bool drop_pending = false;
    guint leave_source = 0;
    int last_width = 0, last_height = 0;
};

class GtkApp final : public App {
public:
    GtkApp(Context context, Builder& builder, std::vector<std::string> raw_args);
    ~GtkApp() override;

    // App
    const Context& context() const override { return context_; }
    std::optional<Window> get_window(const std::string& label) override;
    std::vector<Window> windows() override;
    bool window_request(const std::string& label, WindowRequest request, const Json& value) override;
    bool create_window(const WindowDefinition& definition) override;
    std::optional<WindowState> window_state(const std::string& label) override;
    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    void dispatch(std::function<void()> fn) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    void spawn(std::function<void()> task) override {
        if (pool_) pool_->spawn(std::move(task));
    }
    void add_plugin(Plugin plugin) override;
    bool has_plugin(const std::string& name) const override;
    std::vector<std::string> open_files(const OpenDialogOptions& options) override;
    std::optional<std::string> save_file(const SaveDialogOptions& options) override;
    std::optional<std::string> print_to_pdf(const std::string& label, PdfPrintJob job, PdfPrinted done) override;
    void serve(const std::string& prefix, FileServer server) override;
    // The server of a path under the origin, if one was set up for it.
    FileServer server_for(const std::string& path) const;
    FileServer server_for_uri(std::string_view uri) const { return server_for(origin_path(uri)); }
    // The families in the page's font lists that the engine passes over on
    // this machine (framework/font_lists.hpp), lower-cased; waits for the
    // look-up that starts with the web context.
    const std::set<std::string>& skipped_families() const;

    // Life (application.cpp).
    std::variant<int, std::string> run();
    void request_restart();
    void request_exit(int code);
    const std::vector<std::string>& raw_args() const { return raw_args_; }
    GApplication* application() const { return G_APPLICATION(application_); }
    bool is_secondary() const { return secondary_; }
    const AppFolders& folders() const { return folders_; }
    // single-instance: the handler for later launches, and the hand-off of
    // this launch when another instance is already running.
    void set_second_instance(std::function<void(App&, std::vector<std::string>, std::string)> handler) {
        second_instance_ = std::move(handler);
    }
    void hand_off();

    // Windows (windows.cpp), main thread.
    WindowRecord* find(const std::string& label);
    WindowRecord* find(WebKitUserContentManager* content);
    WindowRecord* find(WebKitWebView* view);
    WindowRecord* find(GtkWindow* window);
    WindowRecord* build_window(const WindowDefinition& definition, std::string* error);
    void start_page(WindowRecord& record);
    void forget(WindowRecord* record);
    void send_window_event(const std::string& label, const WindowEvent& event);
    bool perform(WindowRecord& record, WindowRequest request, const Json& value);

    // Page bridge (bridge.cpp), main thread.
    void install_scripts(WindowRecord& record);
    void on_message(WindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply);
    void evaluate_event(WindowRecord& record, const std::string& event, const Json& payload);

    // The page's clipboard read (clipboard.cpp), main thread; answers later.
    void read_clipboard(WindowRecord& record, std::shared_ptr<Responder> responder);

private:
    friend struct Lifecycle;
    bool route_builtin(const std::string& facility, const std::string& command, WindowRecord& record,
                       Invocation& invocation);
    void init_web_context();
    std::optional<std::string> start_primary();
    WebKitWebView* automation_view();

    Context context_;
    Builder& builder_;
    mutable std::mutex servers_mutex_;
    std::vector<std::pair<std::string, FileServer>> servers_;
    std::vector<std::string> raw_args_;
    AppFolders folders_;
    std::thread::id main_thread_;
    std::unique_ptr<WorkerPool> pool_;  // ended first, while everything it may touch exists
    std::shared_future<std::set<std::string>> skipped_families_;

    GtkApplication* application_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    bool automation_ = false;
    bool main_view_handed_ = false;
    int automation_windows_ = 0;
    bool started_ = false;
    bool secondary_ = false;
    bool restart_ = false;
    int exit_code_ = 0;
    std::optional<std::string> fatal_;
    bool handed_off_ = false;
    std::function<void(App&, std::vector<std::string>, std::string)> second_instance_;
    bool trace_startup_ = false;
    // Under automation only: a script a test runs in every page at document
    // start, ahead of the page's own (QUORVALE_AUTOMATION_PRELOAD names its file).
    std::string automation_preload_;
    bool traced_ = false;

    std::vector<std::unique_ptr<WindowRecord>> records_;  // main thread

    mutable std::mutex labels_mutex_;
    std::vector<std::string> labels_;  // windows with a web view, in creation order

    std::vector<Plugin> plugins_;  // main thread once running
    mutable std::mutex plugin_names_mutex_;
    std::set<std::string> plugin_names_;

    // Dispatch after the loop has ended drops the work (its waiters get a
    // broken promise instead of hanging).
    std::shared_mutex dispatch_mutex_;
    bool dispatch_closed_ = false;

    // Pending page calls, answered on the main thread.
    struct PendingReply {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
        std::string name;
    };
    std::map<std::uint64_t, PendingReply> replies_;
    std::uint64_t next_reply_ = 1;
    void answer(std::uint64_t id, bool ok, const std::string& payload, const Blobs& blobs = {});
    std::shared_ptr<Responder> make_responder(WindowRecord& record, JSCValue* message,
                                              WebKitScriptMessageReply* reply, const std::string& name);

public:
    // Used by the C callbacks.
    void handle_command_line(GApplicationCommandLine* command_line, int* status);
    WebKitWebView* on_automation_create_view();
    void on_automation_started(WebKitAutomationSession* session);
    void trace_first_script();
};

// Takes outside file drags (text/uri-list) away from the view and reports
// them to the application's window event handler.
void connect_file_drops(GtkApp& app, WebKitWebView* view);

// Runs fn on the main loop; the one dispatch primitive.
void idle_dispatch(std::function<void()> fn);

}  // namespace framework::gtk
