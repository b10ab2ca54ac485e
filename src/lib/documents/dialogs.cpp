/*
 * Shows the open dialogs and sorts the chosen entries into plain paths, local file URLs and other
 * URLs. Opening loads the documents and reports each failure as a line; picking for the shelf only
 * lists paths. Both accept URLs because a dialog entry may be either form, and both keep the order
 * in which the entries arrive.
 */
#include "lib/documents/dialogs.hpp"

#include "framework/text.hpp"

#include "lib/documents/batches.hpp"
#include "lib/documents/text.hpp"

namespace quorvale {
namespace {

framework::OpenDialogOptions markdown_dialog(std::string title) {
    framework::OpenDialogOptions options;
    options.title = std::move(title);
    options.filters = {{"Markdown", {"md", "markdown", "txt"}}};
    options.multiple = true;
    return options;
}

// "scheme:" at the start, as a URL writes it.
std::optional<std::string> url_scheme(const std::string& entry) {
    auto colon = entry.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = entry[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return std::nullopt;
    }
    return framework::ascii_lower(entry.substr(0, colon));
}

}  // namespace

std::optional<std::string> file_url_to_path(const std::string& url) {
    // An empty optional is unequal to "file", so plain paths stop here too. Once the scheme
    // matches, the text has at least the five characters of `file:`, so `compare` at position 5
    // cannot throw.
    if (url_scheme(url) != "file" || url.compare(5, 2, "//") != 0) return std::nullopt;
    std::size_t host_end = url.find('/', 7);
    if (host_end == std::string::npos) return std::nullopt;
    std::string host = url.substr(7, host_end - 7);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string encoded = url.substr(host_end);
    // Query and fragment are cut off before decoding, so that an encoded `%23` stays in the file
    // name as `#`.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    return framework::percent_decode(encoded);
}

framework::Json open_markdown_files_body(framework::App& app, const framework::Invocation&) {
    FileBatch batch;
    for (const auto& entry : app.open_files(markdown_dialog("Open Markdown"))) {
        auto scheme = url_scheme(entry);
        if (!scheme) {
            // A batch of one gives the same error line as the other batch commands; its results
            // are then moved into the common batch.
            FileBatch one = load_file_batch({entry});
            for (auto& file : one.files) batch.files.push_back(std::move(file));
            for (auto& line : one.errors) batch.errors.push_back(std::move(line));
        } else if (auto path = file_url_to_path(entry)) {
            try {
                // Loaded directly, not through load_file_batch, so that an error line shows the
                // URL as chosen and not the decoded path.
                batch.files.push_back(load_document_file(*path));
            } catch (const framework::CommandError& error) {
                batch.errors.push_back(utf8_lossy(entry) + ": " + error.what());
            }
        } else {
            // The shell reads no resource by URL; only local files load.
            batch.errors.push_back(utf8_lossy(entry) + ": " +
                                   (*scheme == "file" ? "invalid file URL"
                                                      : "cannot use a URL to load files on desktop and iOS"));
        }
    }
    return to_json(batch);
}

framework::Json pick_shelf_files_body(framework::App& app, const framework::Invocation&) {
    framework::Json paths = framework::Json::array();
    for (const auto& entry : app.open_files(markdown_dialog("Add documents"))) {
        // An entry that is neither a path nor a local file URL has no path to give and is left out
        // of the answer.
        if (!url_scheme(entry)) {
            paths.push_back(utf8_lossy(entry));
        } else if (auto path = file_url_to_path(entry)) {
            paths.push_back(utf8_lossy(*path));
        }
    }
    return paths;
}

}  // namespace quorvale
