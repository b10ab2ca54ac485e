// Native file dialogs. They run on the event loop (a nested loop while the
// dialog is open); the calling worker waits for the answer.
#include "framework/gtk/backend.hpp"

namespace framework::gtk {

namespace {

// "md" -> "*.[mM][dD]": GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // Goes byte by byte: the bytes of a multi-byte UTF-8 character are not ASCII letters, so they
    // reach the last branch and are copied unchanged.
    for (unsigned char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(g_ascii_tolower(c));
            pattern += static_cast<char>(g_ascii_toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Brackets make a glob character match only itself: "a*" becomes "*.[aA][*]".
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // A lone "*" means every file and must skip any_case_pattern, which would turn it into
            // "*.[*]" and match only names ending in ".*".
            if (extension == "*") gtk_file_filter_add_pattern(gtk_filter, "*");
            else gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating ref
    }
}

}  // namespace

// Blocks until the dialog closes, which is why the lambda may capture options by reference.
// Cancelling gives an empty list.
std::vector<std::string> GtkApp::open_files(const OpenDialogOptions& options) {
    try {
        return run_on_main([&] {
            // No owner window: the dialog blocks none of the windows, which
            // keep running (and taking drops and launches) while it is open.
            GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_select_multiple(chooser, options.multiple);
            add_filters(chooser, options.filters);
            if (options.directory) gtk_file_chooser_set_current_folder(chooser, options.directory->c_str());
            std::vector<std::string> chosen;
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                // The caller owns both the list and its strings, so each name is copied into
                // chosen before g_slist_free_full releases them.
                GSList* names = gtk_file_chooser_get_filenames(chooser);
                for (GSList* it = names; it; it = it->next) chosen.emplace_back(static_cast<char*>(it->data));
                g_slist_free_full(names, g_free);
            }
            g_object_unref(dialog);
            return chosen;
        });
    } catch (const std::exception&) {
        // A failure, such as the broken promise left when the event loop has already ended, looks
        // the same to the caller as a cancelled dialog.
        return {};
    }
}

// Works like open_files but yields at most one path; nullopt covers cancelling and failure alike.
// It only picks the name and writes nothing.
std::optional<std::string> GtkApp::save_file(const SaveDialogOptions& options) {
    try {
        return run_on_main([&]() -> std::optional<std::string> {
            // No owner window, as for opening files.
            GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            // With this set, GTK asks the user before accepting the name of an existing file.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            add_filters(chooser, options.filters);
            if (options.directory) gtk_file_chooser_set_current_folder(chooser, options.directory->c_str());
            // Only a suggestion the user can edit; the file need not exist yet.
            if (!options.file_name.empty()) gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
            std::optional<std::string> chosen;
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                // GTK returns null when the chosen location has no local path, so even an accepted
                // dialog can leave chosen empty.
                if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                    chosen = name;
                    g_free(name);
                }
            }
            g_object_unref(dialog);
            return chosen;
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace framework::gtk
