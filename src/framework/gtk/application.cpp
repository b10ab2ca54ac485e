// The application's life: registration on the session bus, facilities,
// the web context with its profile and page scheme, the configured windows,
// the setup hook, automation, and the end (exit or restart).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

#include "framework/font_lists.hpp"
#include "framework/font_probe.hpp"
#include "framework/gtk/backend.hpp"
#include "framework/painter.hpp"

namespace framework {

std::variant<int, std::string> Builder::run(Context context, int argc, char** argv) {
    std::vector<std::string> raw;
    for (int i = 0; i < argc && argv[i]; ++i) raw.emplace_back(argv[i]);
    gtk::GtkApp app(std::move(context), *this, std::move(raw));
    return app.run();
}

}  // namespace framework

namespace framework::gtk {

namespace {

using Callable = std::function<void()>;

gboolean run_callable_cb(gpointer data) {
    try {
        (*static_cast<Callable*>(data))();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dispatched work failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "dispatched work failed\n");
    }
    return G_SOURCE_REMOVE;
}

void free_callable_cb(gpointer data) { delete static_cast<Callable*>(data); }

// Whether an instance holds the application's name on the session bus; the
// bus itself answers, not the instance.
bool name_has_owner(const std::string& id) {
    if (!g_application_id_is_valid(id.c_str())) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", id.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::shared_ptr<std::atomic<bool>> arm_hand_off_deadline() {
    auto armed = std::make_shared<std::atomic<bool>>(true);
    std::thread([armed] {
        std::this_thread::sleep_for(kHandOffDeadline);
        if (!armed->load()) return;
        std::fputs("the running instance did not take this launch in time\n", stderr);
        std::_Exit(0);
    }).detach();
    return armed;
}

std::string display_name() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const char* value = std::getenv(variable); value && *value) return value;
    }
    return "none set";
}

// argv for GLib, pointing into the owned texts.
std::vector<char*> c_argv(const std::vector<std::string>& args) {
    std::vector<char*> out;
    for (const auto& arg : args) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

gint command_line_cb(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    int status = 0;
    static_cast<GtkApp*>(data)->handle_command_line(command_line, &status);
    return status;
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data);

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    static_cast<GtkApp*>(data)->on_automation_started(session);
}

WebKitWebView* automation_create_view_cb(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkApp*>(data)->on_automation_create_view();
}

void finish_status(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& type,
                   std::string body, const std::optional<std::string>& csp) {
    auto* owned = new std::string(std::move(body));
    const gsize size = owned->size();
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The type also as a header, so that fetch() in the page sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void idle_dispatch(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_callable_cb, new Callable(std::move(fn)), free_callable_cb);
}

GtkApp::GtkApp(Context context, Builder& builder, std::vector<std::string> raw_args)
    : context_(std::move(context)),
      builder_(builder),
      raw_args_(std::move(raw_args)),
      folders_(app_folders(context_.config.identifier)),
      main_thread_(std::this_thread::get_id()),
      pool_(std::make_unique<WorkerPool>()) {}

GtkApp::~GtkApp() {
    pool_.reset();
    for (auto& [id, pending] : replies_) {
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.js);
    }
    replies_.clear();
    g_clear_object(&web_context_);
    g_clear_object(&application_);
}

void GtkApp::dispatch(std::function<void()> fn) {
    std::shared_lock lock(dispatch_mutex_);
    if (dispatch_closed_) return;  // dropping fn breaks any waiter's promise
    idle_dispatch([this, fn = std::move(fn)] {
        if (!dispatch_closed_) fn();
    });
}

void GtkApp::add_plugin(Plugin plugin) {
    run_on_main([&] {
        if (plugin.init) plugin.init(*this);
        {
            std::lock_guard lock(plugin_names_mutex_);
            plugin_names_.insert(plugin.name);
        }
        plugins_.push_back(std::move(plugin));
    });
}

bool GtkApp::has_plugin(const std::string& name) const {
    std::lock_guard lock(plugin_names_mutex_);
    return plugin_names_.count(name) > 0;
}

// Without a GPU the engine's GPU painter draws through software GL, and its
// frames came seconds late after each change; its CPU painter keeps up. Set
// before any thread or web process starts, which inherit it; a value the
// user set stays.
static void choose_painter() {
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
    if (!has_gpu_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

std::variant<int, std::string> GtkApp::run() {
    choose_painter();
    for (const auto& arg : raw_args_) {
        if (arg == kAutomationSwitch) automation_ = true;
    }
    if (const char* trace = std::getenv("QUORVALE_TRACE_STARTUP"); trace && std::string(trace) == "1") {
        trace_startup_ = true;
    }
    if (const char* preload = std::getenv("QUORVALE_AUTOMATION_PRELOAD"); automation_ && preload && *preload) {
        std::ifstream file(preload, std::ios::binary);
        automation_preload_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    bool unique = false;
    for (const auto& plugin : builder_.plugins_) unique = unique || plugin.name == "single-instance";
    const std::string& id = context_.config.identifier;
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                (unique ? 0 : G_APPLICATION_NON_UNIQUE));
    application_ = gtk_application_new(g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr, flags);
    g_signal_connect(application_, "command-line", G_CALLBACK(command_line_cb), this);

    for (const auto& manage : builder_.managed_) manage(*this);

    // Registering a primary instance initialises GTK, which ends the process
    // with its own message and code when there is no display.
    if (!gtk_init_check(nullptr, nullptr)) return "cannot open display: " + display_name();

    // A later launch asks the running instance twice (its actions while
    // registering, then the command line), and GLib waits for the answers
    // without end. An instance that never answers (stopped, hung) must not
    // keep the launch waiting: past the deadline it ends as if handed over.
    std::shared_ptr<std::atomic<bool>> deadline;
    if (unique && name_has_owner(id)) deadline = arm_hand_off_deadline();

    GError* error = nullptr;
    if (!g_application_register(application(), nullptr, &error)) {
        std::string text = std::string("cannot register the application: ") + error->message;
        g_error_free(error);
        return text;
    }
    secondary_ = g_application_get_is_remote(application());
    if (deadline && !secondary_) deadline->store(false);  // the other instance ended meanwhile

    // Facilities, in registration order; a later launch ends at the
    // single-instance facility, which hands its command line over.
    for (auto& plugin : builder_.plugins_) {
        try {
            if (plugin.init) plugin.init(*this);
        } catch (const std::exception& failure) {
            return "the " + plugin.name + " facility failed to initialise: " + failure.what();
        }
        {
            std::lock_guard lock(plugin_names_mutex_);
            plugin_names_.insert(plugin.name);
        }
        plugins_.push_back(plugin);
        if (handed_off_) return exit_code_;
    }

    auto argv = c_argv(raw_args_);
    const int status = g_application_run(application(), static_cast<int>(raw_args_.size()), argv.data());
    if (builder_.exit_) builder_.exit_();
    // A web process notices the program's end only when its own main thread
    // is free; one busy with a long document would outlive the program.
    for (auto& record : records_) {
        if (record->view) webkit_web_view_terminate_web_process(record->view);
    }

    {
        std::unique_lock lock(dispatch_mutex_);
        dispatch_closed_ = true;
    }
    // Let queued work see the closed flag and free what it holds.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);

    if (fatal_) return *fatal_;
    if (restart_) {
        // The bus name goes with the connection; drop it before the new
        // image registers.
        if (GDBusConnection* bus = g_application_get_dbus_connection(application())) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
        }
        auto restart_argv = c_argv(raw_args_);
        execv("/proc/self/exe", restart_argv.data());
        std::perror("restart failed");
        return 1;
    }
    return status != 0 ? status : exit_code_;
}

void GtkApp::hand_off() {
    auto argv = c_argv(raw_args_);
    g_application_run(application(), static_cast<int>(raw_args_.size()), argv.data());
    exit_code_ = 0;
    handed_off_ = true;
}

void GtkApp::request_restart() {
    restart_ = true;
    g_application_quit(application());
}

void GtkApp::request_exit(int code) {
    exit_code_ = code;
    g_application_quit(application());
}

void GtkApp::handle_command_line(GApplicationCommandLine* command_line, int* status) {
    *status = 0;
    if (g_application_command_line_get_is_remote(command_line)) {
        int argc = 0;
        gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        g_strfreev(argv);
        const gchar* cwd = g_application_command_line_get_cwd(command_line);
        if (second_instance_) {
            try {
                second_instance_(*this, std::move(args), cwd ? cwd : "");
            } catch (const std::exception& error) {
                std::fprintf(stderr, "second launch handler failed: %s\n", error.what());
            }
        }
        return;
    }
    // This launch's own command line: the application starts here, once.
    if (started_) return;
    started_ = true;
    if (auto failure = start_primary()) {
        fatal_ = std::move(failure);
        g_application_quit(application());
    }
}

void GtkApp::init_web_context() {
    // Worked out while the web process starts; the first style sheet asked
    // for waits for it.
    skipped_families_ = std::async(std::launch::async, [this] {
                            const FontProbe probe;
                            return skipped_page_families(
                                context_.assets, [&probe](const std::string& family) { return probe.resolves(family); });
                        }).share();
    WebKitWebsiteDataManager* manager = nullptr;
    if (auto profile = webview_profile_dir(context_.config.identifier)) {
        const std::string data = (*profile / "data").string();
        const std::string cache = (*profile / "cache").string();
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
    }
    // The engine's memory-pressure handler measures each web process against
    // a limit that defaults to this machine's memory but at most 3 GB; above
    // half of it, it releases memory every 30 seconds, at once and in the
    // page's thread, which held a 10 MB document's window still for about
    // 10 s each time. The limit follows the machine's memory instead, so that
    // the handler steps in only when the machine runs short.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        const unsigned long long mib = static_cast<unsigned long long>(pages) * page_size / (1024 * 1024);
        const unsigned long long limit = std::min<unsigned long long>(mib, G_MAXUINT);
        webkit_memory_pressure_settings_set_memory_limit(pressure, static_cast<guint>(limit));
    }
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                   "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    if (manager) g_object_unref(manager);

    // The page's origin: served from memory, treated like https (secure
    // context, CORS for module scripts and workers).
    webkit_web_context_register_uri_scheme(web_context_, kScheme, scheme_request_cb, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(automation_started_cb), this);
    }
}

const std::set<std::string>& GtkApp::skipped_families() const {
    static const std::set<std::string> none;
    return skipped_families_.valid() ? skipped_families_.get() : none;
}

std::optional<std::string> GtkApp::start_primary() {
    init_web_context();
    std::vector<WindowRecord*> created;
    for (const auto& definition : context_.config.windows) {
        if (!definition.create) continue;
        std::string error;
        WindowRecord* record = build_window(definition, &error);
        if (!record) return error;
        created.push_back(record);
    }
    if (builder_.setup_) {
        std::optional<std::string> failure;
        try {
            failure = builder_.setup_(*this);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) return "the setup hook failed: " + *failure;
    }
    // Pages load after the setup hook so that facilities it adds reach the
    // first page's bridge too.
    for (auto* record : created) {
        if (find(record->label) == record) start_page(*record);
    }
    return std::nullopt;
}

void GtkApp::on_automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context_.config.product_name.c_str());
    const SemVer& v = context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_create_view_cb), this);
}

WebKitWebView* GtkApp::on_automation_create_view() {
    // The session's first view is the main window's; later ones are new windows.
    if (!main_view_handed_ && !records_.empty()) {
        main_view_handed_ = true;
        return records_.front()->view;
    }
    WindowDefinition definition;
    if (!context_.config.windows.empty()) definition = context_.config.windows.front();
    definition.label = "automation-" + std::to_string(++automation_windows_);
    definition.initialization_scripts.clear();
    std::string error;
    WindowRecord* record = build_window(definition, &error);
    if (!record) {
        std::fprintf(stderr, "automation window: %s\n", error.c_str());
        return nullptr;
    }
    install_scripts(*record);
    return record->view;
}

void GtkApp::trace_first_script() {
    if (!trace_startup_ || traced_) return;
    traced_ = true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "quorvale: first script %ld.%09ld\n", static_cast<long>(now.tv_sec), now.tv_nsec);
    std::fflush(stderr);
}

namespace {

// Page files come from memory only; anything outside the origin's root is
// a 404.
void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string root = std::string(kOrigin) + "/";
    const std::optional<std::string>& csp = app->context().config.security.content_security_policy;
    const AssetEntry* entry = nullptr;
    if (uri.compare(0, root.size(), root) == 0) {
        if (FileServer server = app->server_for_uri(uri)) {
            const std::string path = origin_path(uri);
            g_object_ref(request);
            app->spawn([app, request, csp, server = std::move(server), path] {
                std::optional<ServedFile> file = server(path);
                app->dispatch([request, csp, file = std::move(file)]() mutable {
                    if (file) finish_status(request, 200, "OK", file->type, std::move(file->bytes), csp);
                    else finish_status(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found", std::nullopt);
                    g_object_unref(request);
                });
            });
            return;
        }
        entry = app->context().assets.find(uri.substr(root.size() - 1));
    }
    if (!entry) {
        finish_status(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found", std::nullopt);
        return;
    }
    // Decompress off the event loop; finish on it.
    g_object_ref(request);
    app->spawn([app, request, entry, csp] {
        auto bytes = AssetSet::read(*entry);
        if (bytes && is_style_sheet(entry->path)) *bytes = without_families(*bytes, app->skipped_families());
        app->dispatch([request, entry, csp, bytes = std::move(bytes)]() mutable {
            if (bytes) {
                finish_status(request, 200, "OK", content_type_for(entry->path), std::move(*bytes), csp);
            } else {
                finish_status(request, 500, "Internal Server Error", "text/plain; charset=utf-8",
                              "Unreadable page file", std::nullopt);
            }
            g_object_unref(request);
        });
    });
}

}  // namespace

std::string origin_path(std::string_view uri) {
    const std::string root = std::string(kOrigin) + "/";
    if (uri.substr(0, root.size()) != root) return {};
    const std::string_view path = uri.substr(root.size() - 1);
    return std::string(path.substr(0, path.find_first_of("?#")));
}

void GtkApp::serve(const std::string& prefix, FileServer server) {
    std::lock_guard lock(servers_mutex_);
    servers_.emplace_back(prefix, std::move(server));
}

FileServer GtkApp::server_for(const std::string& path) const {
    std::lock_guard lock(servers_mutex_);
    for (const auto& [prefix, server] : servers_)
        if (!path.empty() && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return server;
    return nullptr;
}

}  // namespace framework::gtk
