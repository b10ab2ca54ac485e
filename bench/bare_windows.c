/* The floor of a floating reader: a bare WebKitGTK program that, besides its
 * first window (a trivial page), opens a NEW window showing a pre-rendered
 * HTML file each time it reads "open" on its standard input, and closes the
 * newest one on "close". Each new view gets the engine's default: a web
 * process of its own.
 *
 *   bare_windows FILE.html
 *
 * Standard output, one line each: "ready" once the first window's page has
 * run its first script; "painted MS" once a new window's text has painted,
 * MS counted from the moment "open" was read (and before it "started MS",
 * when the new page's first script ran); "closed" once the window is
 * gone. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

/* The text on screen, timed as the floating reader is (bench/float.mjs):
 * the engine's first contentful paint if it has one by the end of the first
 * frame that shows the text, else the end of that frame; epoch milliseconds. */
static const char *PROBE =
    "window.webkit.messageHandlers.floor.postMessage('started ' + (performance.timeOrigin + performance.now())).catch(() => {});"
    "addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => {"
    "  const channel = new MessageChannel();"
    "  channel.port1.onmessage = () => {"
    "    const first = performance.getEntriesByName('first-contentful-paint')[0]?.startTime;"
    "    const at = first >= 0 ? first : performance.now();"
    "    window.webkit.messageHandlers.floor.postMessage(String(performance.timeOrigin + at)).catch(() => {});"
    "  };"
    "  channel.port2.postMessage(0);"
    "}));";

static gchar *html;
static double opened_at;
static GPtrArray *windows;

static double now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

static gboolean on_message(WebKitUserContentManager *ucm, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
    (void)ucm;
    char *text = jsc_value_to_string(value);
    if (g_str_has_prefix(text, "started ")) printf("started %.1f\n", g_ascii_strtod(text + 8, NULL) - opened_at);
    else if (GPOINTER_TO_INT(data)) printf("painted %.1f\n", g_ascii_strtod(text, NULL) - opened_at);
    else printf("ready\n");
    fflush(stdout);
    g_free(text);
    webkit_script_message_reply_return_error_message(reply, "done");
    return TRUE;
}

static GtkWidget *open_window(const char *page, gboolean timed, int width, int height) {
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::floor", G_CALLBACK(on_message), GINT_TO_POINTER(timed));
    WebKitUserScript *script = webkit_user_script_new(
        timed ? PROBE : "window.webkit.messageHandlers.floor.postMessage('ready').catch(() => {});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
    g_object_unref(ucm);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    return window;
}

static void on_destroyed(GtkWidget *window, gpointer data) {
    (void)window; (void)data;
    printf("closed\n");
    fflush(stdout);
}

static gboolean on_input(GIOChannel *channel, GIOCondition condition, gpointer data) {
    (void)condition; (void)data;
    gchar *line = NULL;
    if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (g_str_has_prefix(line, "open")) {
        opened_at = now_ms();
        /* The floating reader's size. */
        GtkWidget *window = open_window(html, TRUE, 520, 640);
        g_signal_connect(window, "destroy", G_CALLBACK(on_destroyed), NULL);
        g_ptr_array_add(windows, window);
    } else if (g_str_has_prefix(line, "close") && windows->len > 0) {
        gtk_widget_destroy(g_ptr_array_steal_index(windows, windows->len - 1));
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc < 2 || !g_file_get_contents(argv[1], &html, NULL, NULL)) {
        fprintf(stderr, "usage: bare_windows FILE.html\n");
        return 2;
    }
    windows = g_ptr_array_new();
    GtkWidget *first = open_window("<!doctype html><title>bare</title><p>Hello</p>", FALSE, 1280, 800);
    g_signal_connect(first, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_input, NULL);
    gtk_main();
    return 0;
}
