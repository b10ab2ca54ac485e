/* The floor for start-up: a bare WebKitGTK window with a trivial page. It
 * prints the moment the page's first script reports in, in the same form as
 * the program under QUORVALE_TRACE_STARTUP=1. Built by bench/startup.sh. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager *ucm, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
    (void)ucm; (void)value; (void)data;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    fprintf(stderr, "quorvale: first script %ld.%09ld\n", (long)now.tv_sec, now.tv_nsec);
    fflush(stderr);
    webkit_script_message_reply_return_error_message(reply, "done");
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ready", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::ready", G_CALLBACK(on_message), NULL);
    WebKitUserScript *script = webkit_user_script_new(
        "window.webkit.messageHandlers.ready.postMessage('ready').catch(() => {});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>bare</title><p>Hello</p>", "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
