// Outside file drags on a web view, reported as window events.
#include "framework/gtk/backend.hpp"

namespace framework::gtk {

namespace {

// The pointer must have been handed over as a GtkApp*, as connect_file_drops does; a pointer to a
// base class passed through gpointer could come back with the wrong address.
GtkApp* owner_of(gpointer data) { return static_cast<GtkApp*>(data); }

// External file drags (text/uri-list) are taken away from the web view, which
// would otherwise open the file, and reported as window events. GTK sends
// "drag-leave" just before "drag-drop", so a leave is reported from an idle
// callback that a drop cancels.

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// True when the drag comes from outside this program and offers a URI list. Only the offered types
// are looked at; the data itself has to be requested and arrives in drag_data_received_cb.
bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;  // a drag inside our own page
    for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next) {
        if (GDK_POINTER_TO_ATOM(it->data) == uri_list_atom()) return true;
    }
    return false;
}

std::vector<std::string> paths_of(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

// Puts the record back to "no drag" and cancels a waiting leave report. The entered mark is not
// touched, as it is kept on the drag context.
void reset_drag(WindowRecord& record) {
    record.file_drag = false;
    record.drop_pending = false;
    g_clear_handle_id(&record.leave_source, g_source_remove);
}

// Carries the view and not the record, so the idle callback looks the record up again and finds
// nothing if the window has gone.
struct LeaveData {
    GtkApp* app;
    WebKitWebView* view;
};

gboolean drag_motion_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    GtkApp* app = owner_of(data);
    WindowRecord* record = app->find(WEBKIT_WEB_VIEW(widget));
    if (!record) return FALSE;
    // First motion of a drag over this view. Other drags return FALSE and stay with the web view;
    // file_drag marks this one as ours for the later callbacks.
    if (!record->file_drag) {
        if (!is_external_file_drag(context)) return FALSE;
        record->file_drag = true;
        // The mark is cleared on each entry because the same context can leave the view and come
        // back. It is set when the paths arrive, and drag_data_received_cb then reports DragEnter.
        g_object_set_data(G_OBJECT(context), "quorvale-entered", nullptr);
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    }
    // The pointer is over the view again, so a leave still waiting to be reported no longer holds.
    g_clear_handle_id(&record->leave_source, g_source_remove);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    // Until the paths have arrived no DragEnter has been sent, so motions before that are not
    // reported as DragOver.
    if (g_object_get_data(G_OBJECT(context), "quorvale-entered")) {
        app->send_window_event(record->label, window_event::DragOver{});
    }
    return TRUE;
}

void drag_leave_cb(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    GtkApp* app = owner_of(data);
    WindowRecord* record = app->find(WEBKIT_WEB_VIEW(widget));
    if (!record || !record->file_drag) return;
    // Stops the remaining handlers, the web view's own included, from acting on a drag they were
    // not given.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    const bool entered = g_object_get_data(G_OBJECT(context), "quorvale-entered") != nullptr;
    g_clear_handle_id(&record->leave_source, g_source_remove);
    auto* leave = new LeaveData{app, WEBKIT_WEB_VIEW(widget)};
    // The last argument frees LeaveData whether the callback runs or the source is removed first,
    // so cancelling needs no clean-up of its own.
    record->leave_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        entered ? +[](gpointer p) -> gboolean {
            auto* d = static_cast<LeaveData*>(p);
            if (WindowRecord* r = d->app->find(d->view)) {
                // The source ends through its return value. Forgetting its id first keeps
                // reset_drag from removing it as well.
                r->leave_source = 0;
                if (!r->drop_pending) {
                    reset_drag(*r);
                    d->app->send_window_event(r->label, window_event::DragLeave{});
                }
            }
            return G_SOURCE_REMOVE;
        }
                : +[](gpointer p) -> gboolean {
                      auto* d = static_cast<LeaveData*>(p);
                      if (WindowRecord* r = d->app->find(d->view)) {
                          r->leave_source = 0;
                          // The same clean-up without a DragLeave, since no DragEnter was ever
                          // reported for this drag.
                          if (!r->drop_pending) reset_drag(*r);
                      }
                      return G_SOURCE_REMOVE;
                  },
        leave, [](gpointer p) { delete static_cast<LeaveData*>(p); });
}

gboolean drag_drop_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    WindowRecord* record = owner_of(data)->find(WEBKIT_WEB_VIEW(widget));
    if (!record || !record->file_drag) return FALSE;
    g_clear_handle_id(&record->leave_source, g_source_remove);
    // Set before the data is requested: drag_data_received_cb tells the drop's data from the
    // entry's data by this flag alone.
    record->drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void drag_data_received_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    GtkApp* app = owner_of(data);
    WindowRecord* record = app->find(WEBKIT_WEB_VIEW(widget));
    if (!record || !record->file_drag) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // Copied because an event handler may close the window, and the label is still needed for the
    // second event below.
    const std::string label = record->label;
    auto paths = paths_of(selection);
    const bool entered = g_object_get_data(G_OBJECT(context), "quorvale-entered") != nullptr;
    if (record->drop_pending) {
        reset_drag(*record);
        // Success, and no deletion of the source's data: the files are only named to the program,
        // not moved.
        gtk_drag_finish(context, TRUE, FALSE, time);
        // A quick drop can come before the entry's data. Then the first reply serves as the
        // drop's, and DragEnter is sent just ahead of DragDrop to keep the order handlers expect;
        // a later reply finds file_drag false and returns.
        if (!entered) app->send_window_event(label, window_event::DragEnter{paths});
        app->send_window_event(label, window_event::DragDrop{std::move(paths)});
        return;
    }
    if (!entered) {
        g_object_set_data(G_OBJECT(context), "quorvale-entered", GINT_TO_POINTER(1));
        app->send_window_event(label, window_event::DragEnter{std::move(paths)});
    }
}

}  // namespace

// The app is passed as a bare pointer to all four handlers, so it must outlive the view's signals.
void connect_file_drops(GtkApp& app, WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(drag_motion_cb), &app);
    g_signal_connect(view, "drag-leave", G_CALLBACK(drag_leave_cb), &app);
    g_signal_connect(view, "drag-drop", G_CALLBACK(drag_drop_cb), &app);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(drag_data_received_cb), &app);
}

}  // namespace framework::gtk
