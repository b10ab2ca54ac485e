/*
 * Runs a PDF export from the main window's request to a preview held in memory, and serves, saves
 * or drops that preview. prepare_pdf puts a PendingExport in its slot, opens a hidden window and
 * waits on an ExportReceiver; pdf_ready, called from that window, takes the record, starts the
 * print and sends the outcome back. prepare_pdf then reads the printed file, deletes it, stamps
 * the corners and stores the result as the one preview. It blocks while it waits, so pdf_ready and
 * the print's callback have to be able to run on another thread meanwhile.
 */
#include "export/pdf_export.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "export/atomic_file.hpp"
#include "export/export_channel.hpp"
#include "export/pdf_options.hpp"
#include "export/save_target.hpp"
#include "framework/text.hpp"
#include "lib/command_table.hpp"
#include "lib/documents/document.hpp"

namespace quorvale {

namespace fs = std::filesystem;
using framework::App;
using framework::CommandError;
using framework::Invocation;
using framework::Json;

namespace {

constexpr const char* kTimedOut = "PDF export timed out";
// The text of a print that ends without writing the file.
constexpr const char* kNotSaved = "WebView2 could not save the PDF";
constexpr const char* kTooLarge = "PDF is too large to preview (64 MB maximum)";

// The sender inside keeps the receiver waiting: as long as the record or a copy of its sender
// lives, the sender count stays above zero.
struct PendingExport {
    ExportSender sender;
    fs::path output;
    PdfOptions options;
};

struct PdfPreview {
    std::string id;
    std::string bytes;
    std::string name;
};

// The three export tables, each behind its own lock. The running flag is
// held for a whole export; the other two only for a swap, never together.
std::mutex& export_running() {
    static std::mutex running;
    return running;
}

// One value or none behind its own lock, taken or replaced in one swap. The
// value that goes is handed back, so it is dropped after the lock is released.
template <class T>
class Slot {
public:
    std::optional<T> swap(std::optional<T> next) {
        std::lock_guard lock(mutex_);
        std::swap(value_, next);
        return next;
    }
    // `use` runs with the lock held, so it must not touch the same slot again, as the mutex is not
    // recursive. The plain auto return hands back a value, not a reference into the slot.
    template <class F>
    auto with(F&& use) {
        std::lock_guard lock(mutex_);
        return use(value_);
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
};

Slot<PendingExport>& pending_export() {
    static Slot<PendingExport> slot;
    return slot;
}

Slot<PdfPreview>& pdf_previews() {
    static Slot<PdfPreview> store;
    return store;
}

std::optional<PendingExport> take_pending() { return pending_export().swap(std::nullopt); }

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::string read_preview_pdf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) throw CommandError(framework::os_error_text(error.value()));
    // The size is checked before anything is read, so an oversized file is not loaded into memory.
    if (size > kMaxPreviewBytes) throw CommandError(kTooLarge);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) throw CommandError(framework::os_error_text(errno ? errno : EIO));
    return std::move(bytes).str();
}

Json preview_answer(const PdfPreview& preview) {
    Json answer = Json::object();
    answer["id"] = preview.id;
    answer["bytes"] = Json::binary(std::vector<std::uint8_t>(preview.bytes.begin(), preview.bytes.end()));
    answer["name"] = preview.name;
    return answer;
}

// The export's id: nanoseconds since 1970 in the clock's 100 ns steps.
std::string export_id() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) throw CommandError("second time provided was later than self");
    // Integer division drops the rest: 1234567 becomes 1234500.
    return std::to_string(ns / 100 * 100);
}

std::string aux_script(const Document& document, const PdfOptions& options) {
    const Json payload{{"document", serialize_document(document)},
                       {"options", serialize_pdf_options(options)},
                       {"role", "pdf"}};
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default one
    // would throw and end the export.
    return "window.__QUORVALE_AUX__ = " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ";";
}

bool build_export_window(App& app, const Document& document, const PdfOptions& options) {
    framework::WindowDefinition definition;
    definition.label = kExportLabel;
    definition.url = "index.html";
    definition.title = "Quorvale PDF";
    definition.visible = false;
    definition.skip_taskbar = true;
    definition.focus = false;
    definition.create = false;
    definition.width = 1000;
    definition.height = 800;
    definition.initialization_scripts.push_back(aux_script(document, options));
    return app.create_window(definition);
}

// Closing is posted to the event loop; the label is free again only once
// the window is gone, which the next export needs.
void close_export_window(App& app) {
    if (!app.window_request(kExportLabel, framework::WindowRequest::Close)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.get_window(kExportLabel) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::optional<fs::path> default_local_data(App& app) {
    fs::path folder = framework::app_folders(app.context().config.identifier).local_data;
    if (folder.empty()) return std::nullopt;
    return folder;
}

}  // namespace

fs::path preview_folder(const fs::path& local_data) { return local_data / "pdf-preview"; }

void clear_preview_folder(const fs::path& local_data) {
    std::error_code error;
    // The error_code overloads make a missing folder end the loop before its first step instead of
    // throwing.
    for (fs::directory_iterator it(preview_folder(local_data), error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".pdf") remove_quietly(it->path());
    }
}

// Takes the last part of a path with either slash and changes its extension: "notes/a.b.md" gives
// "a.b.pdf", and ".md", whose only dot comes first, gives ".md.pdf". The names "." and ".." and a
// bare drive such as "C:" count as empty and give ".pdf".
std::string suggested_pdf_name(std::string_view name) {
    const auto slash = name.find_last_of("\\/");
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const bool bare_drive = last.size() == 2 && last[1] == ':' &&
                            ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= 'a' && last[0] <= 'z'));
    if (last == ".." || last == "." || bare_drive) last = {};
    const auto dot = last.rfind('.');
    const bool hidden_only = dot == 0;
    std::string_view stem = (dot == std::string_view::npos || hidden_only) ? last : last.substr(0, dot);
    return std::string(stem) + ".pdf";
}

std::optional<framework::ServedFile> served_preview(const std::string& path) {
    const std::string_view prefix(kPreviewPath), suffix(".pdf");
    // The length test refuses a path whose id would be empty and keeps the length passed to substr
    // below from wrapping to a huge number.
    if (path.size() <= prefix.size() + suffix.size() || !path.starts_with(prefix) || !path.ends_with(suffix))
        return std::nullopt;
    const std::string id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    return pdf_previews().with([&](const std::optional<PdfPreview>& held) -> std::optional<framework::ServedFile> {
        if (!held || held->id != id) return std::nullopt;
        return framework::ServedFile{"application/pdf", held->bytes};
    });
}

std::optional<std::string> held_preview_id() {
    return pdf_previews().with([](const std::optional<PdfPreview>& held) {
        return held ? std::optional<std::string>(held->id) : std::nullopt;
    });
}

Json prepare_pdf(App& app, const Invocation& invocation, const ExportSettings& settings) {
    const std::string label = invocation.window();
    const Document document = deserialize_document(invocation.args, "document", invocation.name);
    const PdfOptions options = deserialize_pdf_options(invocation.args, "options", invocation.name);
    if (label != "main") throw CommandError(kMainOnly);
    validate_document(document);
    const PdfGeometry geometry = resolve_pdf_options(options);

    // Taken without waiting, so a second export is refused rather than queued; the lock is held
    // until this function returns or throws.
    std::unique_lock running(export_running(), std::try_to_lock);
    if (!running.owns_lock()) throw CommandError("A PDF export is already running");
    const std::string name = suggested_pdf_name(document.name);
    const std::string id = export_id();
    const auto local_data = settings.local_data ? settings.local_data(app) : default_local_data(app);
    if (!local_data) throw CommandError("unknown path");
    const fs::path folder = preview_folder(*local_data);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw CommandError(framework::os_error_text(error.value()));
    const fs::path output = folder / (id + ".pdf");

    // The old preview goes before the new export starts, so a failed export leaves none to save.
    pdf_previews().swap(std::nullopt);
    std::optional<ExportResult> result;
    {
        ExportReceiver receiver;
        // The record has to be in place before the window exists, since pdf_ready can come as soon
        // as its page runs and refuses when nothing is pending.
        pending_export().swap(PendingExport{receiver.sender(), output, options});
        if (build_export_window(app, document, options)) {
            // A busy machine is slow, not hung: each step of the export
            // (laid out, printed) has the whole limit, and only a step that
            // never ends runs out of time.
            result = receiver.wait_for(settings.timeout);
            if (!result) result = ExportResult{false, kTimedOut};
            close_export_window(app);
        } else {
            result = ExportResult{false, "cannot create window `" + std::string(kExportLabel) + "`"};
        }
        // Drops the record when pdf_ready never came, so a late call finds nothing to print. After
        // a normal run the slot is empty already.
        take_pending();
    }
    if (!result->ok) {
        remove_quietly(output);
        throw CommandError(result->text);
    }
    std::string bytes;
    try {
        bytes = read_preview_pdf(output);
    } catch (const CommandError&) {
        remove_quietly(output);
        throw;
    }
    // The bytes are in memory now, so the file is removed here as on the failing paths; from here
    // on the export no longer needs the disk.
    remove_quietly(output);
    try {
        bytes = settings.stamp(bytes, corner_texts(document, options, geometry));
    } catch (const StampError& failure) {
        throw CommandError(failure.what());
    }
    // Checked again because stamping can make the PDF larger than the file read_preview_pdf
    // measured.
    if (bytes.size() > kMaxPreviewBytes) throw CommandError(kTooLarge);

    PdfPreview preview{id, std::move(bytes), name};
    // The answer copies the bytes, so it is built before the preview is moved into the slot.
    Json answer = preview_answer(preview);
    pdf_previews().swap(std::move(preview));
    return answer;
}

Json pdf_ready(App& app, const Invocation& invocation) {
    const std::string label = invocation.window();
    if (label != kExportLabel) throw CommandError("Invalid export window");
    // Taking the record also empties the slot, so a second call from the same window is refused
    // and one export prints once.
    std::optional<PendingExport> record = take_pending();
    if (!record) throw CommandError("No PDF export pending");
    const PdfGeometry geometry = resolve_pdf_options(record->options);
    const std::string path = record->output.string();
    ExportSender sender = record->sender;
    // Everything up to this call counts as one step; the print gets a full quiet time of its own
    // from here.
    sender.progress();
    // The callback owns a copy of the sender, which keeps prepare_pdf waiting while the print
    // runs; if the callback is dropped uncalled, the count can reach zero and the wait ends.
    auto done = [sender, path](std::optional<std::string> error) {
        if (error) {
            sender.send(ExportResult{false, *error});
            return;
        }
        std::error_code missing;
        // On an error file_size returns the largest value of its type, which is above zero, so
        // `missing` has to be tested too. An empty file counts as not written.
        const bool written = fs::file_size(path, missing) > 0 && !missing;
        // A print that ends after the export gave up (timed out) leaves no
        // file in the preview folder.
        if (!sender.send(written ? ExportResult{true, path} : ExportResult{false, kNotSaved})) remove_quietly(path);
    };
    if (auto failure = app.print_to_pdf(label, framework::PdfPrintJob{path, geometry.width_in, geometry.height_in, geometry.margins.top_mm,
                                                               geometry.margins.side_mm, geometry.margins.bottom_mm},
                                        std::move(done))) {
        sender.send(ExportResult{false, *failure});
        throw CommandError(*failure);
    }
    return nullptr;
}

Json save_pdf_preview(App& app, const Invocation& invocation) {
    const std::string label = invocation.window();
    const std::string id = invocation.arg_string("id");
    if (label != "main") throw CommandError(kMainOnly);
    // Copies the whole preview under the lock and lets go of it before the dialog opens, so a new
    // export or a discard meanwhile neither waits for the reader nor changes what is saved.
    const std::optional<PdfPreview> copy = pdf_previews().with([&](const std::optional<PdfPreview>& held) {
        return held && held->id == id ? held : std::nullopt;
    });
    if (!copy) throw CommandError("PDF preview expired; please generate it again");
    const auto chosen = app.save_file(framework::SaveDialogOptions{
        .title = "保存 PDF / Save PDF", .filters = {{"PDF", {"pdf"}}}, .file_name = copy->name, .directory = {}});
    if (!chosen) return nullptr;
    const std::string path = chosen_local_path(*chosen);
    // Refused rather than corrected: an added extension would name a file the dialog did not ask
    // about.
    if (!has_extension(path, "pdf")) throw CommandError("Please use a .pdf file name");
    if (auto failure = replace_file_atomically(path, copy->bytes)) throw CommandError(*failure);
    return path;
}

Json discard_pdf_preview(App&, const Invocation& invocation) {
    const std::string label = invocation.window();
    const std::string id = invocation.arg_string("id");
    if (label != "main") throw CommandError(kMainOnly);
    // The value is swapped out under the lock and freed at the end of the function, after the lock
    // is gone. Another id, or an empty slot, changes nothing and still answers null.
    const auto dropped = pdf_previews().with([&](std::optional<PdfPreview>& held) {
        std::optional<PdfPreview> out;
        if (held && held->id == id) std::swap(out, held);
        return out;
    });
    return nullptr;
}

void install_export_commands(ExportSettings settings) {
    // The lambda keeps its own copy of settings, as the parameter is gone once this function
    // returns.
    set_command_body("prepare_pdf", [settings](App& app, Invocation& invocation) {
        return prepare_pdf(app, invocation, settings);
    });
    set_command_body("pdf_ready", pdf_ready);
    set_command_body("save_pdf_preview", save_pdf_preview);
    set_command_body("discard_pdf_preview", discard_pdf_preview);
    set_command_body("save_image", save_image);
}

}  // namespace quorvale
