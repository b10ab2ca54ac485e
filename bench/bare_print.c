/* The floor for PDF export: a bare WebKitGTK view that loads pre-rendered
 * HTML and prints it to a PDF file with the same A4 sheet and margins as the
 * program. Prints the seconds from the load's end to the written file.
 *   bare_print IN.html OUT.pdf                     (built by bench/export.mjs) */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static double started;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void on_finished(WebKitPrintOperation *operation, gpointer data) {
    (void)operation; (void)data;
    printf("print %.3f\n", now() - started);
    gtk_main_quit();
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer out) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    started = now();
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar *uri = g_filename_to_uri(out, NULL, NULL);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPageSetup *setup = gtk_page_setup_new();
    GtkPaperSize *paper = gtk_paper_size_new_custom("a4", "A4", 210, 297, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_top_margin(setup, 22, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 20, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 18, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 18, GTK_UNIT_MM);
    WebKitPrintOperation *operation = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), NULL);
    webkit_print_operation_print(operation);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc != 3) return 2;
    double begun = now();
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), argv[2]);
    gchar *uri = g_filename_to_uri(argv[1], NULL, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_main();
    printf("total %.3f\n", now() - begun);
    return 0;
}
