// Windows and their web views: creation from a definition, requests from
// any thread, window events, file drops, navigation policy and the context
// menu.
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "framework/gtk/backend.hpp"
#include "framework/navigation.hpp"

namespace framework::gtk {

namespace {

// Handlers in this file must be connected with a GtkApp* as their data, as build_window does with
// this; the cast back is valid for that exact type alone.
GtkApp* owner_of(gpointer data) { return static_cast<GtkApp*>(data); }

// The record for a widget's window; looked up each time so that a
// destroyed window's record is never touched.
WindowRecord* record_of(GtkApp* app, GtkWidget* widget) {
    // Some handlers sit on the window and others on its view, so both kinds of widget lead to the
    // same record.
    if (WEBKIT_IS_WEB_VIEW(widget)) return app->find(WEBKIT_WEB_VIEW(widget));
    return GTK_IS_WINDOW(widget) ? app->find(GTK_WINDOW(widget)) : nullptr;
}

void destroy_cb(GtkWidget* widget, gpointer data) {
    GtkApp* app = owner_of(data);
    WindowRecord* record = record_of(app, widget);
    if (!record) return;
    // The label is copied because forget frees the record. The record goes first, so a handler of
    // Destroyed no longer finds the window in windows() and may reuse its label. Should "destroy"
    // be emitted again, no record is found and nothing is sent twice.
    const std::string label = record->label;
    app->forget(record);
    app->send_window_event(label, window_event::Destroyed{});
}

// Serves both focus-in and focus-out; the event's own flag tells them apart. FALSE lets GTK go on
// with its own focus handling.
gboolean focus_cb(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    GtkApp* app = owner_of(data);
    if (WindowRecord* record = record_of(app, widget)) {
        app->send_window_event(record->label, window_event::Focused{event->in != 0});
    }
    return FALSE;
}

gboolean configure_cb(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    GtkApp* app = owner_of(data);
    WindowRecord* record = record_of(app, widget);
    // Configure events also come when a window merely moves; comparing with the last size keeps
    // those from reaching the page as resizes.
    if (!record || (event->width == record->last_width && event->height == record->last_height)) return FALSE;
    record->last_width = event->width;
    record->last_height = event->height;
    const int scale = gtk_widget_get_scale_factor(widget);
    // GTK counts in logical pixels and the page is sent device pixels: 800 by 600 at scale 2 is
    // reported as 1600 by 1200.
    app->evaluate_event(*record, kResizeEvent, Json{{"width", event->width * scale}, {"height", event->height * scale}});
    return FALSE;
}

gboolean button_press_cb(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    // The second and third clicks of a multiple click also arrive as GDK_2BUTTON_PRESS and
    // GDK_3BUTTON_PRESS, and these are passed over.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    if (WindowRecord* record = record_of(owner_of(data), widget)) {
        // Position is kept in screen coordinates along with the event's time. A press_button of 0
        // means that no press is held.
        record->press_button = event->button;
        record->press_x = event->x_root;
        record->press_y = event->y_root;
        record->press_time = event->time;
    }
    return FALSE;
}

// A drag may only start from a press that is still held.
gboolean button_release_cb(GtkWidget* widget, GdkEventButton*, gpointer data) {
    if (WindowRecord* record = record_of(owner_of(data), widget)) record->press_button = 0;
    return FALSE;
}

void view_close_cb(WebKitWebView* view, gpointer data) {
    // Destroying the window runs destroy_cb, which removes the record, so nothing is cleaned up
    // here.
    if (WindowRecord* record = owner_of(data)->find(view)) gtk_widget_destroy(GTK_WIDGET(record->window));
}

// A served file in the main frame (the navigation's frame is not told,
// the response's is).
bool served_in_main_frame(GtkApp* app, WebKitResponsePolicyDecision* decision) {
    // True only for the document of the top frame; images, scripts and sub-frame documents return
    // false here.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    return uri && app->server_for_uri(uri) != nullptr;
}

// The main frame shows the window's entry document and nothing else: no
// other address, the origin's own files included, may replace it (the
// engine asks for sub-frames here too; the page's frames are empty ones or
// show a file the application serves). Links to the web are the page's
// business (it hands them to the opener); new windows are refused.
gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // Returning TRUE tells WebKit that the decision has been made, so each branch that returns it
    // has called use or ignore first. FALSE leaves the matter to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Second half of the check on served files. The navigation step below cannot tell frames apart
    // and lets such an address through; if it was meant for the main frame, its response is
    // stopped here. In a sub-frame the response goes on.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        served_in_main_frame(owner_of(data), WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    GtkApp* app = owner_of(data);
    const WindowRecord* record = app->find(view);
    // A view without a record has no start address to compare with, so its navigation is refused.
    bool allowed = uri && record && navigation_allowed(uri, record->start_uri);
    // A file the application serves may fill a frame the page points at it;
    // a link or a form never goes there, nor does the window's own document.
    if (!allowed && uri && record && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER)
        allowed = app->server_for_uri(uri) != nullptr;
    if (allowed) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The engine's own clipboard read is refused: pages get the clipboard's
// text through the bridge (clipboard.cpp), which checks the page itself.
gboolean permission_request_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Requests of other kinds are left to WebKit's default handling.
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
}

// WebKit's menu without the items that navigate, open windows or download.
gboolean context_menu_cb(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    static const WebKitContextMenuAction kDropped[] = {
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    };
    // Items are collected first and removed afterwards, since removing one while walking the list
    // would free the node the loop stands on.
    std::vector<WebKitContextMenuItem*> doomed;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        const auto action = webkit_context_menu_item_get_stock_action(item);
        for (auto dropped : kDropped) {
            if (action == dropped) doomed.push_back(item);
        }
    }
    for (auto* item : doomed) webkit_context_menu_remove(menu, item);
    // Separators alone are no menu.
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
        // One real item is enough to show the menu. Falling out of the loop, also with an empty
        // list, returns TRUE, which tells WebKit not to show a menu.
        if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(it->data))) return FALSE;
    }
    return TRUE;
}

// Only logs the end of the process; the window and its record stay as they are.
void web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    std::fprintf(stderr, "web process of %s ended (reason %d)\n", webkit_web_view_get_uri(view), int(reason));
}

// Each limit may be given for one side alone, and the other side then gets a value that does not
// restrict: a min_width of 400 by itself becomes 400 by 0, and a max_width by itself leaves the
// height at G_MAXINT. The mask names only the limits in use, so the zeroes in the rest of the
// struct are ignored.
void apply_geometry(GtkWindow* window, const WindowDefinition& definition) {
    GdkGeometry hints{};
    int mask = 0;
    if (definition.min_width || definition.min_height) {
        hints.min_width = definition.min_width.value_or(0);
        hints.min_height = definition.min_height.value_or(0);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (definition.max_width || definition.max_height) {
        hints.max_width = definition.max_width.value_or(G_MAXINT);
        hints.max_height = definition.max_height.value_or(G_MAXINT);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

void apply_icon(GtkWindow* window, const std::optional<Icon>& icon) {
    // The buffer must hold exactly four bytes per pixel, so a 32 by 32 icon needs 4096. The pixbuf
    // reads height rows of width * 4 bytes, and a shorter buffer would be read past its end. The
    // sides are widened to size_t before multiplying, so the product does not overflow int. An
    // icon that does not fit is skipped and the window keeps its default.
    if (!icon || icon->width <= 0 || icon->height <= 0 ||
        icon->rgba.size() != static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height) * 4) {
        return;
    }
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4);
    // Each object keeps its own reference to what it was given, the pixbuf to the bytes and the
    // window to the pixbuf, so the local ones are dropped.
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace

// The find overloads walk records_ without a lock, so they belong on the main loop's thread; other
// threads go through labels_ or run_on_main. Records are held by unique_ptr, so a returned pointer
// stays valid when the vector grows, but not after forget.
WindowRecord* GtkApp::find(const std::string& label) {
    for (auto& record : records_) {
        if (record->label == label) return record.get();
    }
    return nullptr;
}

WindowRecord* GtkApp::find(WebKitUserContentManager* content) {
    for (auto& record : records_) {
        if (record->content == content) return record.get();
    }
    return nullptr;
}

WindowRecord* GtkApp::find(GtkWindow* window) {
    for (auto& record : records_) {
        if (record->window == window) return record.get();
    }
    return nullptr;
}

WindowRecord* GtkApp::find(WebKitWebView* view) {
    for (auto& record : records_) {
        if (record->view == view) return record.get();
    }
    return nullptr;
}

WindowRecord* GtkApp::build_window(const WindowDefinition& definition, std::string* error) {
    // Checked before anything is created. The label is the key for every later lookup, so a second
    // window with the same one could not be reached.
    if (definition.label.empty() || find(definition.label)) {
        *error = "a window with the label `" + definition.label + "` already exists";
        if (definition.label.empty()) *error = "a window needs a label";
        return nullptr;
    }
    auto record = std::make_unique<WindowRecord>();
    record->label = definition.label;
    record->drag_drop = definition.drag_drop_enabled;
    record->initialization_scripts = definition.initialization_scripts;
    const std::string& url = definition.url;
    // A full address is taken as it is. Anything else is joined to the origin with exactly one
    // slash: "index.html" and "/index.html" give the same address, and an empty url gives the
    // origin followed by "/". decide_policy_cb later compares navigations with this value.
    if (url.find("://") != std::string::npos) record->start_uri = url;
    else record->start_uri = std::string(kOrigin) + "/" + (url.empty() || url[0] != '/' ? url : url.substr(1));

    record->content = webkit_user_content_manager_new();
    // Calls arrive through one handler per view, so the caller is always
    // known: the record that owns the content manager. The page is trusted
    // only as far as the permission check and the command table allow.
    webkit_user_content_manager_register_script_message_handler_with_reply(record->content, "__bridge", nullptr);
    g_signal_connect(record->content, "script-message-with-reply-received::__bridge",
                     G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                         GtkApp* app = owner_of(data);
                         // If the record is gone the call is still answered, with an error, so the
                         // page's promise does not wait for ever.
                         if (WindowRecord* r = app->find(content)) app->on_message(*r, message, reply);
                         else webkit_script_message_reply_return_error_message(reply, "no window");
                         return TRUE;
                     }),
                     this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !definition.javascript_disabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Taking a reference to the class makes sure it is initialised, without which its properties
    // could not be looked up before the first view exists.
    GObjectClass* view_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
    // Asked at run time because not every WebKitGTK has this property on the view. Where it is
    // missing, a null pointer takes the place of its name in the call below; that ends the
    // property list early, and the incognito value after it is not read.
    const bool has_ephemeral = g_object_class_find_property(view_class, "is-ephemeral") != nullptr;
    g_type_class_unref(view_class);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", record->content, "settings", settings,
                                              "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                              has_ephemeral ? "is-ephemeral" : nullptr,
                                              definition.incognito ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(record->content);  // the view holds it
    if (!view) {
        *error = "cannot create the web view of window `" + definition.label + "`";
        return nullptr;
    }
    record->view = view;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) {
        // A new widget starts with a floating reference that a container normally takes over. No
        // container got this view, so the reference is claimed and then dropped to free it.
        g_object_ref_sink(view);
        g_object_unref(view);
        *error = "cannot create window `" + definition.label + "`";
        return nullptr;
    }
    auto* window = GTK_WINDOW(widget);
    record->window = window;
    // Ties the window to the application, which GTK keeps running while it has windows.
    gtk_application_add_window(GTK_APPLICATION(application_), window);
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_default_size(window, definition.width, definition.height);
    apply_geometry(window, definition);
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_deletable(window, definition.closable);
    gtk_window_set_keep_above(window, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
    gtk_window_set_accept_focus(window, definition.focusable);
    gtk_window_set_focus_on_map(window, definition.focus);
    if (definition.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // A position needs both coordinates; with one alone the window is placed as if none were
    // given.
    if (definition.x && definition.y) gtk_window_move(window, *definition.x, *definition.y);
    if (definition.maximized) gtk_window_maximize(window);
    if (definition.fullscreen) gtk_window_fullscreen(window);
    apply_icon(window, context_.default_icon);
    // The window takes over the view's floating reference, so destroying the window also releases
    // the view.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // The handlers carry the app and find the record by widget. The record joins records_ only at
    // the end of this function, so a signal sent while the window is being built finds none, and
    // these handlers allow for that.
    g_signal_connect(window, "destroy", G_CALLBACK(destroy_cb), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(focus_cb), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(focus_cb), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(configure_cb), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(button_press_cb), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(button_release_cb), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(context_menu_cb), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(permission_request_cb), this);
    g_signal_connect(view, "close", G_CALLBACK(view_close_cb), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), this);
    // Without this the web view keeps its own drag handling. send_window_event tests the record's
    // drag_drop flag, which comes from the same setting.
    if (definition.drag_drop_enabled) connect_file_drops(*this, view);

    if (definition.background_color) {
        GdkRGBA colour;
        // A colour that GDK cannot parse is ignored for both the view and the window. Parsing
        // first also means that only text accepted as a colour is put into the style rule below.
        if (gdk_rgba_parse(&colour, definition.background_color->c_str())) {
            webkit_web_view_set_background_color(view, &colour);
            // The window shows this colour until the view has painted.
            GtkCssProvider* css = gtk_css_provider_new();
            const std::string rule = "window { background-color: " + *definition.background_color + "; }";
            gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
    }
    if (definition.visible) {
        gtk_widget_show_all(widget);
    } else {
        // A view that is never shown is never given a size, and its page
        // would lay out at zero width. Give it the window's size now; the
        // window's own allocation takes over once it is shown.
        gtk_widget_show(GTK_WIDGET(view));
        // GTK wants the preferred size asked for before an allocation.
        GtkRequisition natural;
        gtk_widget_get_preferred_size(GTK_WIDGET(view), nullptr, &natural);
        // A side of zero or less is raised to 1, so the view is never given an empty or negative
        // size.
        GtkAllocation size{0, 0, std::max(1, definition.width), std::max(1, definition.height)};
        gtk_widget_size_allocate(GTK_WIDGET(view), &size);
    }

    // The plain pointer is taken before the move, which leaves record empty. The object itself
    // stays where it is.
    WindowRecord* raw = record.get();
    records_.push_back(std::move(record));
    {
        // The label is published last, when the window is complete and can be found. labels_
        // mirrors records_ for other threads, so every change to one needs the matching change to
        // the other.
        std::lock_guard lock(labels_mutex_);
        labels_.push_back(raw->label);
    }
    return raw;
}

void GtkApp::start_page(WindowRecord& record) {
    // Scripts go in before the load, so that they are in place for the first document. The record
    // must already be in records_, since decide_policy_cb refuses to navigate a view it cannot
    // find.
    install_scripts(record);
    webkit_web_view_load_uri(record.view, record.start_uri.c_str());
}

void GtkApp::forget(WindowRecord* record) {
    {
        // The label goes first, while the record that holds it is still alive. The lock covers
        // labels_ alone.
        std::lock_guard lock(labels_mutex_);
        std::erase(labels_, record->label);
    }
    // A leave report still waiting in the main loop is cancelled with the record that holds its
    // id.
    g_clear_handle_id(&record->leave_source, g_source_remove);
    // This frees the record, so neither the caller's pointer nor any other to it may be used
    // afterwards.
    std::erase_if(records_, [&](const auto& owned) { return owned.get() == record; });
}

void GtkApp::send_window_event(const std::string& label, const WindowEvent& event) {
    if (!builder_.window_event_) return;
    // Destroyed has to pass without a lookup, as destroy_cb sends it after the record has gone.
    // Apart from Focused, everything else needs a living window with drag_drop set.
    if (!std::holds_alternative<window_event::Destroyed>(event) &&
        !std::holds_alternative<window_event::Focused>(event)) {
        WindowRecord* record = find(label);
        if (!record || !record->drag_drop) return;
    }
    // Events are sent from inside GTK callbacks, and an exception must not travel through GTK's C
    // frames. It is logged and dropped here.
    try {
        builder_.window_event_(*this, label, event);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window event handler failed: %s\n", error.what());
    }
}

// Runs on the main thread, through window_request. False means that the value does not have the
// type the request needs, and the window is then left unchanged.
bool GtkApp::perform(WindowRecord& record, WindowRequest request, const Json& value) {
    GtkWindow* window = record.window;
    switch (request) {
        case WindowRequest::Minimize: gtk_window_iconify(window); return true;
        case WindowRequest::Unminimize: gtk_window_deiconify(window); return true;
        // Shows the toplevel alone. That is enough for a window built hidden, because build_window
        // has already shown its view.
        case WindowRequest::Show: gtk_widget_show(GTK_WIDGET(window)); return true;
        case WindowRequest::Hide: gtk_widget_hide(GTK_WIDGET(window)); return true;
        case WindowRequest::SetFocus: gtk_window_present(window); return true;
        case WindowRequest::Close:
            // GTK ignores a close of a window never shown (a hidden export window).
            if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_window_close(window);
            else gtk_widget_destroy(GTK_WIDGET(window));
            return true;
        case WindowRequest::SetTitle:
            // The type is tested before reading, so a wrong value gives false and not an
            // exception.
            if (!value.is_string()) return false;
            gtk_window_set_title(window, value.get_ref<const std::string&>().c_str());
            return true;
        case WindowRequest::SetAlwaysOnTop:
            if (!value.is_boolean()) return false;
            gtk_window_set_keep_above(window, value.get<bool>());
            return true;
        case WindowRequest::SetPosition: {
            if (!value.is_object() || !value.contains("x") || !value.contains("y") || !value["x"].is_number_integer() ||
                !value["y"].is_number_integer()) {
                return false;
            }
            // GTK places in logical pixels; the outer corner is what moves
            // under the default gravity.
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
            gtk_window_move(window, static_cast<int>(value["x"].get<std::int64_t>() / scale),
                            static_cast<int>(value["y"].get<std::int64_t>() / scale));
            return true;
        }
    }
    return false;
}

// Reads only labels_, so it works from any thread and does not wait for the main loop. The handle
// names a window and does not keep it open; it may close right after this returns, which is why
// later requests look the label up again.
std::optional<Window> GtkApp::get_window(const std::string& label) {
    std::lock_guard lock(labels_mutex_);
    for (const auto& known : labels_) {
        if (known == label) return Window(*this, label);
    }
    return std::nullopt;
}

// A snapshot taken under the lock, in order of creation, since labels are added at the end and
// erasing keeps the order of the rest.
std::vector<Window> GtkApp::windows() {
    std::lock_guard lock(labels_mutex_);
    std::vector<Window> out;
    for (const auto& label : labels_) out.emplace_back(*this, label);
    return out;
}

bool GtkApp::window_request(const std::string& label, WindowRequest request, const Json& value) {
    // A close is posted, never carried out while the caller waits: the
    // window goes after the current work of the loop, as a user's close.
    if (request == WindowRequest::Close) {
        // For a close, true means only that the label was known and the request was posted. A
        // second close posted before the first has run finds no record and does nothing.
        if (!get_window(label)) return false;
        // The label is captured by value because this job outlives the call.
        dispatch([this, label] {
            if (WindowRecord* record = find(label)) perform(*record, WindowRequest::Close, nullptr);
        });
        return true;
    }
    try {
        // Capturing by reference is fine here, because the caller waits until the lambda has run
        // and its arguments stay alive meanwhile.
        return run_on_main([&] {
            WindowRecord* record = find(label);
            return record && perform(*record, request, value);
        });
    } catch (const std::exception&) {
        return false;  // the event loop has ended
    }
}

// Empty both for an unknown label and when the main loop can no longer be asked; the caller cannot
// tell the two apart.
std::optional<WindowState> GtkApp::window_state(const std::string& label) {
    try {
        return run_on_main([&]() -> std::optional<WindowState> {
            WindowRecord* record = find(label);
            if (!record) return std::nullopt;
            GtkWidget* widget = GTK_WIDGET(record->window);
            WindowState state;
            state.scale = std::max(1, gtk_widget_get_scale_factor(widget));
            state.visible = gtk_widget_get_visible(widget);
            GdkWindow* native = gtk_widget_get_window(widget);
            // An unmapped window answers where GTK will put it (centred or
            // moved) from its configure request.
            if (native && gtk_widget_get_mapped(widget)) {
                state.minimized = (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
                // The frame extents include the window manager's border and title bar. They are
                // logical pixels, so a frame at 100, 50 on a scale of 2 is reported at 200, 100.
                GdkRectangle frame;
                gdk_window_get_frame_extents(native, &frame);
                state.x = static_cast<int>(frame.x * state.scale);
                state.y = static_cast<int>(frame.y * state.scale);
                state.width = static_cast<int>(frame.width * state.scale);
                state.height = static_cast<int>(frame.height * state.scale);
            } else {
                int x = 0, y = 0, width = 0, height = 0;
                // Here GTK's own idea of the window is used, as there is no frame on screen to
                // measure. Minimized keeps its default on this path.
                gtk_window_get_position(record->window, &x, &y);
                gtk_window_get_size(record->window, &width, &height);
                state.x = static_cast<int>(x * state.scale);
                state.y = static_cast<int>(y * state.scale);
                state.width = static_cast<int>(width * state.scale);
                state.height = static_cast<int>(height * state.scale);
            }
            return state;
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool GtkApp::create_window(const WindowDefinition& definition) {
    try {
        // Building and loading happen in one job on the main thread, so no other job of the loop
        // sees the window between the two.
        return run_on_main([&] {
            std::string error;
            WindowRecord* record = build_window(definition, &error);
            if (!record) {
                // The reason for a failure goes to stderr alone; the caller learns only that there
                // is no window.
                std::fprintf(stderr, "cannot create window: %s\n", error.c_str());
                return false;
            }
            start_page(*record);
            return true;
        });
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace framework::gtk
