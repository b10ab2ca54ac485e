// A window's page printed to a PDF file with WebKit's print operation, no
// dialog: "Print to File" with an exact custom sheet. The main process
// writes the file; it is complete when the operation reports "finished".
#include "framework/gtk/backend.hpp"

namespace framework::gtk {

namespace {

// State of one print, allocated in print_to_pdf and freed in print_finished_cb. It holds the
// caller's callback and the failure text, which stays empty when printing succeeds.
struct PrintRun {
    PdfPrinted done;
    std::optional<std::string> error;
};

void print_failed_cb(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* run = static_cast<PrintRun*>(data);
    // The first failure is kept. The text is copied because the GError belongs to the signal's
    // sender.
    if (!run->error) run->error = error && error->message ? error->message : "printing failed";
}

// "finished" follows "failed" too, so the answer is given here, once.
void print_finished_cb(WebKitPrintOperation* operation, gpointer data) {
    auto* run = static_cast<PrintRun*>(data);
    // Both handlers carry this pointer as their data, so both are disconnected before it is freed.
    g_signal_handlers_disconnect_by_data(operation, data);
    // The callback and error are moved out first, so the run and the operation are already
    // released when done runs.
    PdfPrinted done = std::move(run->done);
    std::optional<std::string> error = std::move(run->error);
    delete run;
    g_object_unref(operation);
    if (done) done(std::move(error));
}

GtkPrintSettings* file_settings(const std::string& uri) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_print_settings_set_scale(settings, 100.0);
    return settings;
}

// The sheet exactly as asked. The engine leaves the page's @page margins
// out, so the margins are the print's.
GtkPageSetup* sheet_setup(const PdfPrintJob& job) {
    const double width_in = job.width_in, height_in = job.height_in;
    GtkPageSetup* setup = gtk_page_setup_new();
    // Inches become millimetres at 25.4 each: a sheet of 8.5 by 11 inches is 215.9 by 279.4 mm.
    // Portrait keeps width and height as given, and the setup keeps its own copy of the size, so
    // paper is freed below.
    GtkPaperSize* paper =
        gtk_paper_size_new_custom("quorvale-sheet", "Quorvale sheet", width_in * 25.4, height_in * 25.4, GTK_UNIT_MM);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_top_margin(setup, job.top_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, job.bottom_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, job.side_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, job.side_mm, GTK_UNIT_MM);
    return setup;
}

}  // namespace

std::optional<std::string> GtkApp::print_to_pdf(const std::string& label, PdfPrintJob job, PdfPrinted done) {
    // An unknown label is reported through the return value and done is not called. Once nullopt
    // is returned, the outcome comes through done instead, so a caller must handle both.
    if (!get_window(label)) return "window `" + label + "` not found";
    dispatch([this, label, job = std::move(job), done = std::move(done)]() mutable {
        // Looked up again, because the window may have closed between the request and this turn of
        // the main loop.
        WindowRecord* record = find(label);
        if (!record || !record->view) {
            done("window `" + label + "` not found");
            return;
        }
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(job.output_path.c_str(), nullptr, &error);
        if (!uri) {
            // The message becomes a string of its own before the error is cleared.
            done(error ? std::string(error->message) : "invalid output path");
            g_clear_error(&error);
            return;
        }
        // This changes the view's own settings and is not undone afterwards. Without it,
        // background colours and images are left out of the print.
        webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(record->view), TRUE);
        WebKitPrintOperation* operation = webkit_print_operation_new(record->view);
        GtkPrintSettings* settings = file_settings(uri);
        GtkPageSetup* setup = sheet_setup(job);
        // The size is given in the settings as well as in the page setup, so that the two agree.
        gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
        webkit_print_operation_set_print_settings(operation, settings);
        webkit_print_operation_set_page_setup(operation, setup);
        g_object_unref(settings);
        g_object_unref(setup);
        g_free(uri);
        // From here the run belongs to print_finished_cb, which also drops the reference to the
        // operation held since its creation. Both handlers are connected before printing starts,
        // so no early failure is missed.
        auto* run = new PrintRun{std::move(done), std::nullopt};
        g_signal_connect(operation, "failed", G_CALLBACK(print_failed_cb), run);
        g_signal_connect(operation, "finished", G_CALLBACK(print_finished_cb), run);
        webkit_print_operation_print(operation);
    });
    return std::nullopt;
}

}  // namespace framework::gtk
