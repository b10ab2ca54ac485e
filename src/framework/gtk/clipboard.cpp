// The clipboard read that the engine refuses the page (see
// framework/clipboard.hpp): the CLIPBOARD selection's text, requested on the
// main thread and answered when its owner has sent it.
#include <memory>

#include "framework/clipboard.hpp"
#include "framework/gtk/backend.hpp"

namespace framework::gtk {

namespace {

void text_received_cb(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<std::shared_ptr<Responder>> responder(static_cast<std::shared_ptr<Responder>*>(data));
    answer_clipboard_text(**responder, text);
}

}  // namespace

void GtkApp::read_clipboard(WindowRecord& record, std::shared_ptr<Responder> responder) {
    // The URI is null before the page has begun loading.
    const char* uri = webkit_web_view_get_uri(record.view);
    const std::string refusal = clipboard_read_refusal(uri ? uri : "", record.start_uri);
    if (!refusal.empty()) {
        responder->reject(refusal);
        return;
    }
    GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(record.view), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_text(clipboard, text_received_cb, new std::shared_ptr<Responder>(std::move(responder)));
}

}  // namespace framework::gtk
