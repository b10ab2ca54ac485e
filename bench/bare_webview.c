/* The floor: a bare WebKitGTK window. With no argument it shows a trivial
 * page and prints the moment the page's first script reports in, in the same
 * form as the program under QUORVALE_TRACE_STARTUP=1 (bench/startup.sh).
 * Given an HTML file, it shows that instead and also prints, in epoch
 * milliseconds, the frame that first fills the window ("mark first") and the
 * first frame once the page is loaded whole ("mark whole")
 * (bench/render-program.mjs --launch). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char *PROBE =
    "window.webkit.messageHandlers.ready.postMessage('ready').catch(() => {});"
    "(() => {"
    "  const post = (name) => window.webkit.messageHandlers.ready"
    "    .postMessage('mark ' + name + ' ' + (performance.timeOrigin + performance.now())).catch(() => {});"
    "  let loaded = false, first = false, whole = false;"
    "  addEventListener('load', () => { loaded = true; });"
    "  const frame = () => {"
    "    const body = document.body;"
    "    const full = body && body.firstElementChild && (loaded || body.getBoundingClientRect().bottom >= innerHeight);"
    "    if (full && !first) { first = true; post('first'); }"
    "    if (loaded && !whole) { whole = true; post('whole'); return; }"
    "    requestAnimationFrame(frame);"
    "  };"
    "  requestAnimationFrame(frame);"
    "})();";

static gboolean on_message(WebKitUserContentManager *ucm, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
    (void)ucm; (void)data;
    char *text = jsc_value_to_string(value);
    if (text && strncmp(text, "mark ", 5) == 0) {
        fprintf(stderr, "quorvale: %s\n", text);
    } else {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        fprintf(stderr, "quorvale: first script %ld.%09ld\n", (long)now.tv_sec, now.tv_nsec);
    }
    fflush(stderr);
    g_free(text);
    webkit_script_message_reply_return_error_message(reply, "done");
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    gchar *html = NULL;
    if (argc > 1 && !g_file_get_contents(argv[1], &html, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ready", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::ready", G_CALLBACK(on_message), NULL);
    WebKitUserScript *script = webkit_user_script_new(html ? PROBE : "window.webkit.messageHandlers.ready.postMessage('ready').catch(() => {});",
                                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html ? html : "<!doctype html><title>bare</title><p>Hello</p>",
                              "about:blank");
    g_free(html);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
