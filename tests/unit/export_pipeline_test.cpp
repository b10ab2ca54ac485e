/*
 * Runs the PDF export, preview and image-save commands against a scripted app and a temporary
 * folder. ExportTest::run dispatches a command and returns its answer; for prepare_pdf, ExportApp
 * creates the window, a page thread calls pdf_ready, and a print thread writes the output file and
 * reports through the done callback. The preview held afterwards is what the save, serve and
 * discard tests work on, by the id from the export's answer. Tests steer the app through its
 * fields before a run and call join_all before looking at what its threads did. SmallDisk supplies
 * real disk failures.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "export/atomic_file.hpp"
#include "export/pdf_export.hpp"
#include "fake_app.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using framework::Json;
using testing_support::Call;
using testing_support::TempDir;

// What the export window's page and the print do in a test: the page calls
// `pdf_ready` (or never does), the print writes a file (or fails).
struct ExportApp : testing_support::FakeApp {
    bool page_ready = true;
    // Passed to the done callback; when set, the print also writes no file.
    std::optional<std::string> print_error;
    // When empty, the print reports success but leaves no file, a separate failure the exporter
    // has to notice.
    std::string printed = "%PDF-1.5 test";
    // Guards `threads`, which the test, the page thread and the print thread can reach at the same
    // time.
    std::mutex threads_mutex;
    std::vector<std::thread> threads;
    // Answers for the coming save dialogs, taken from the front. An empty queue acts as a
    // cancelled dialog.
    std::deque<std::optional<std::string>> dialog_answers;
    // The options of the dialogs shown, oldest first, so tests can check titles, suggested names
    // and how often the user was asked.
    std::vector<framework::SaveDialogOptions> dialogs;
    // Set on the page thread without a lock, so it may be read only after join_all.
    std::shared_ptr<Call::Answer> ready_answer;
    // Atomic because a test polls it while another thread runs the export.
    std::atomic<bool> window_made{false};
    // When set, a print waits for it before it writes its file.
    std::shared_future<void> print_gate;
    // A slow machine: the page gets ready, and the print ends, this late.
    std::chrono::milliseconds page_time{0}, print_time{0};
    // Tells a print that was held at the gate from one that never began.
    std::atomic<bool> print_started{false};

    // Joins while the members are still alive, since the threads use them through `this`;
    // destroying a std::thread that is still joinable would end the program.
    ~ExportApp() override { join_all(); }
    // The page's and the print's threads start each other: they are kept
    // under a lock, and joined before a test looks at what they did.
    void start(std::function<void()> work) {
        std::lock_guard lock(threads_mutex);
        threads.emplace_back(std::move(work));
    }
    // Takes the threads out under the lock but joins them without it, because a running page
    // thread may call start and need that lock. The loop then picks up threads that were added
    // meanwhile and ends when none are left.
    void join_all() {
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard lock(threads_mutex);
                running.swap(threads);
            }
            if (running.empty()) return;
            for (auto& thread : running) thread.join();
        }
    }
    // A closed window is gone at once.
    bool window_request(const std::string& label, framework::WindowRequest request, const Json& value) override {
        // The base class handles the request first, and its result is returned unchanged; only
        // then does Close drop the label.
        const bool done = FakeApp::window_request(label, request, value);
        if (request == framework::WindowRequest::Close) labels.erase(label);
        return done;
    }
    bool create_window(const framework::WindowDefinition& definition) override {
        FakeApp::create_window(definition);
        // Set after the base class has handled the window, so a test that sees true knows the
        // export has got this far.
        window_made = true;
        if (page_ready) {
            // Runs on its own thread, so create_window returns without waiting for the page to
            // call pdf_ready.
            start([this] {
                std::this_thread::sleep_for(page_time);
                Call ready("pdf_ready", Json::object(), std::string(quorvale::kExportLabel));
                // Kept before the command runs, so the answer can be reached afterwards whether it
                // succeeded or failed.
                ready_answer = ready.answer;
                framework::answer_with(ready.invocation, [&] { return quorvale::pdf_ready(*this, ready.invocation); });
            });
        }
        return true;
    }
    std::optional<std::string> print_to_pdf(const std::string&, framework::PdfPrintJob job,
                                            framework::PdfPrinted done) override {
        // Copies job and done, because the thread outlives this call. The method returns nullopt
        // at once, and the outcome of the print arrives later through done.
        start([this, job, done] {
            print_started = true;
            // A default-made shared_future is not valid, and waiting on it would be undefined, so
            // tests without a gate pass straight through.
            if (print_gate.valid()) print_gate.wait();
            std::this_thread::sleep_for(print_time);
            // The temporary stream closes at the end of this statement, so the file is complete
            // before done is called.
            if (!print_error && !printed.empty()) std::ofstream(job.output_path, std::ios::binary) << printed;
            done(print_error);
        });
        return std::nullopt;
    }
    std::optional<std::string> save_file(const framework::SaveDialogOptions& options) override {
        dialogs.push_back(options);
        if (dialog_answers.empty()) return std::nullopt;
        // Copied before the pop, which destroys the front element.
        auto answer = dialog_answers.front();
        dialog_answers.pop_front();
        return answer;
    }
};

// A document that the export accepts; tests change the name or add a bad field to it.
Json document(const std::string& name = "notes.md") {
    return Json{{"id", "d1"},    {"name", name},         {"content", "# Hi"}, {"lang", "en"}, {"theme", "light"},
                {"font", "sans"}, {"size", 16}};
}

Json export_args(const std::string& size = "A4") {
    return Json{{"document", document()}, {"options", {{"size", size}, {"margin", "normal"}, {"pages", true}}}};
}

struct Answer {
    bool ok;
    std::string text;  // error text, or the answer's JSON
    framework::Blobs blobs = {};
};

// Declares home before app, so app is destroyed first and its threads are joined before the
// temporary folder goes away.
struct ExportTest : ::testing::Test {
    TempDir home;
    ExportApp app;
    quorvale::ExportSettings settings;

    ExportTest() {
        // Sends the export's local data to the temporary folder. The stamp below returns the bytes
        // unchanged, so tests can compare the preview with app.printed directly.
        settings.local_data = [this](framework::App&) { return std::optional<fs::path>(home.path()); };
        settings.stamp = [](std::string_view bytes, const quorvale::CornerTexts&) { return std::string(bytes); };
    }
    // Builds a call as if it came from `window` and reads the answer as soon as answer_with
    // returns. A command name not listed here falls through to save_image.
    Answer run(const std::string& command, Json args, const std::string& window = "main") {
        Call call(command, std::move(args), window);
        framework::answer_with(call.invocation, [&]() -> Json {
            if (command == "prepare_pdf") return quorvale::prepare_pdf(app, call.invocation, settings);
            if (command == "pdf_ready") return quorvale::pdf_ready(app, call.invocation);
            if (command == "save_pdf_preview") return quorvale::save_pdf_preview(app, call.invocation);
            if (command == "discard_pdf_preview") return quorvale::discard_pdf_preview(app, call.invocation);
            return quorvale::save_image(app, call.invocation);
        });
        return Answer{call.answer->ok, call.answer->payload, call.answer->blobs};
    }
    // Records a failure but does not stop the test, and then returns an empty id.
    std::string exported_id() {
        const Answer answer = run("prepare_pdf", export_args());
        EXPECT_TRUE(answer.ok) << answer.text;
        return answer.ok ? Json::parse(answer.text)["id"].get<std::string>() : "";
    }
    // Needs the preview folder to exist, because directory_iterator throws on a missing one.
    std::vector<std::string> preview_files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(quorvale::preview_folder(home.path())))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// A missing file reads as an empty string, so comparing with known content also fails when the
// file is gone.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ExportTest, AnExportAnswersThePrintedBytesAndKeepsThemAsThePreview) {
    const Answer answer = run("prepare_pdf", export_args());
    ASSERT_TRUE(answer.ok) << answer.text;
    const Json preview = Json::parse(answer.text);
    EXPECT_EQ(preview["name"], "notes.pdf");
    const std::string id = preview["id"];
    // Digits only, and at least 18 of them.
    EXPECT_TRUE(id.find_first_not_of("0123456789") == std::string::npos && id.size() > 17) << id;
    // The bytes go beside the text, to reach the page as a Uint8Array.
    EXPECT_FALSE(preview.contains("bytes"));
    ASSERT_EQ(answer.blobs.size(), 1u);
    EXPECT_EQ(answer.blobs[0].key, "bytes");
    EXPECT_EQ(std::string(answer.blobs[0].bytes.begin(), answer.blobs[0].bytes.end()), app.printed);
    EXPECT_EQ(quorvale::held_preview_id(), id);
    // The preview is held while its folder is empty, so the printed file has already been removed
    // and the bytes live elsewhere.
    EXPECT_TRUE(preview_files().empty());
    // The page thread may still be finishing its own answer when prepare_pdf returns.
    app.join_all();
    EXPECT_TRUE(app.ready_answer->ok);

    ASSERT_EQ(app.created.size(), 1u);
    const auto& window = app.created[0];
    EXPECT_EQ(window.label, "pdf-export");
    EXPECT_EQ(window.title, "Quorvale PDF");
    EXPECT_FALSE(window.visible);
    ASSERT_EQ(window.initialization_scripts.size(), 1u);
    EXPECT_NE(window.initialization_scripts[0].find(R"("role":"pdf")"), std::string::npos);
    // The arguments held no byline fields, so both reach the page as empty strings.
    EXPECT_NE(window.initialization_scripts[0].find(R"("options":{"byline":"","bylineMode":"","margin":"normal")"),
              std::string::npos);
    EXPECT_EQ(app.log.back(), "request pdf-export close");

    // The page's ready comes once; other windows have none to give.
    EXPECT_EQ(run("pdf_ready", Json::object(), "pdf-export").text, "No PDF export pending");
    // Nothing is pending here either, yet the error names the window, so the label is checked
    // before the pending export.
    EXPECT_EQ(run("pdf_ready", Json::object(), "main").text, "Invalid export window");
}

TEST_F(ExportTest, FailuresAnswerTheirTextsAndLeaveNoFileBehind) {
    // A preview from an earlier export, used to see which failures drop it.
    const std::string kept = exported_id();
    struct Case {
        Json args;
        std::string window;
        std::string expected;
        bool preview_kept;
    };
    Json bad_margin = export_args();
    bad_margin["options"]["margin"] = "Normal";
    Json bad_document = export_args();
    bad_document["document"]["reading"] = "unknown";
    const std::vector<Case> refused = {
        {export_args(), "float-a", "Only the main window can perform this action", true},
        {export_args(), "pdf-export", "Only the main window can perform this action", true},
        {bad_margin, "main", "Invalid PDF margins", true},
        {bad_document, "main", "Invalid document", true},
    };
    // These are refused before the export starts, so the earlier preview stays held.
    for (const Case& c : refused) {
        EXPECT_EQ(run("prepare_pdf", c.args, c.window).text, c.expected);
        EXPECT_EQ(quorvale::held_preview_id(), kept);
    }

    app.print_error = "No space left on device (os error 28)";
    EXPECT_EQ(run("prepare_pdf", export_args()).text, "No space left on device (os error 28)");
    // This export got as far as printing, and by then the earlier preview had been given up.
    EXPECT_EQ(quorvale::held_preview_id(), std::nullopt);
    // The second failure has no print error and an empty output: done reports success, but there
    // is no file to read.
    app.print_error.reset();
    app.printed.clear();
    EXPECT_EQ(run("prepare_pdf", export_args()).text, "WebView2 could not save the PDF");
    EXPECT_TRUE(preview_files().empty());
}

TEST_F(ExportTest, AnExportWhosePageNeverGetsReadyTimesOutAndTheNextOneRuns) {
    settings.timeout = std::chrono::milliseconds(50);
    // No page thread is started, so nothing ends the wait but the limit.
    app.page_ready = false;
    EXPECT_EQ(run("prepare_pdf", export_args()).text, "PDF export timed out");
    EXPECT_EQ(app.log.back(), "request pdf-export close");
    // The timed-out export no longer counts as pending, so a late ready from the page is refused.
    EXPECT_EQ(run("pdf_ready", Json::object(), "pdf-export").text, "No PDF export pending");
    app.page_ready = true;
    // A generous limit, so a slow machine does not fail the run that has to succeed.
    settings.timeout = std::chrono::seconds(60);
    EXPECT_TRUE(run("prepare_pdf", export_args()).ok);
}

TEST_F(ExportTest, APrintThatEndsAfterTheExportTimedOutLeavesNoPreviewFile) {
    // Long enough for the page to get ready and the print to start, while the gate keeps the print
    // from ending.
    settings.timeout = std::chrono::seconds(2);
    std::promise<void> gate;
    app.print_gate = gate.get_future().share();
    EXPECT_EQ(run("prepare_pdf", export_args()).text, "PDF export timed out");
    // Lets the print write its file after the export has given up; join_all then waits for the
    // done callback, after which the folder must be empty.
    gate.set_value();
    app.join_all();
    // If the print never began, no late file was written and the check below would prove nothing.
    if (!app.print_started) GTEST_SKIP() << "the page was not ready before the time ran out";
    EXPECT_TRUE(preview_files().empty());
}

// The limit is on a stall, not on the whole time: an export whose layout
// and print are each slow outlasts it, one whose print never ends does not.
TEST_F(ExportTest, AnExportTimesOutOnlyWhenOneStepOutlastsTheLimit) {
    settings.timeout = std::chrono::seconds(3);
    // Each step takes 2 s, under the 3 s limit, while both together take 4 s, so this passes only
    // if the limit starts anew for the print.
    app.page_time = app.print_time = std::chrono::seconds(2);
    EXPECT_TRUE(run("prepare_pdf", export_args()).ok);
    // The threads read the times and the gate without a lock, so they must have ended before these
    // are changed.
    app.join_all();

    // Without delays the print soon reaches the gate, and it is this one step that outlasts the 3
    // s.
    app.page_time = app.print_time = {};
    std::promise<void> gate;
    app.print_gate = gate.get_future().share();
    EXPECT_EQ(run("prepare_pdf", export_args()).text, "PDF export timed out");
    gate.set_value();
}

TEST_F(ExportTest, ASecondExportWhileOneRunsIsRefusedAtOnce) {
    // The page stays silent, so the first export keeps waiting until this test sends pdf_ready
    // itself.
    app.page_ready = false;
    std::thread first([&] { EXPECT_TRUE(run("prepare_pdf", export_args()).ok); });
    while (!app.window_made) std::this_thread::yield();
    // The window exists, so the first export is under way and this call must not wait for it.
    EXPECT_EQ(run("prepare_pdf", export_args()).text, "A PDF export is already running");
    // Stands in for the page and lets the first export go on to print and finish.
    EXPECT_TRUE(run("pdf_ready", Json::object(), "pdf-export").ok);
    first.join();
}

TEST(PdfName, TheSuggestedNameIsTheStemAndPdf) {
    // Only the last extension is replaced, and ".env" counts as a stem without one. Both kinds of
    // slash separate folders, while "C:" and ".." leave an empty stem.
    const std::pair<const char*, const char*> cases[] = {
        {"notes.md", "notes.pdf"}, {"Quarterly.Report.md", "Quarterly.Report.pdf"}, {"", ".pdf"},
        {"README", "README.pdf"},  {".env", ".env.pdf"},  {"dir\\sub/report.final.markdown", "report.final.pdf"},
        {"C:", ".pdf"},            {"a/..", ".pdf"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(quorvale::suggested_pdf_name(name), expected) << name;
}

TEST_F(ExportTest, SavingWritesTheKeptBytesWholeAndRefusesWhatItShould) {
    const std::string id = exported_id();
    const fs::path target = home.path() / "out.pdf";
    std::ofstream(target) << "old";

    // An id other than the held one answers as expired; it is not used as a path.
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", "../../etc/passwd"}}).text, "PDF preview expired; please generate it again");
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}, "float-a").text, "Only the main window can perform this action");
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}).text, "null");  // cancelled
    // The name must end in .pdf and have something before it, so a bare ".pdf" is refused as well.
    for (const char* name : {"out", "out.pdf.txt", ".pdf", "out.pdff"}) {
        app.dialog_answers.push_back((home.path() / name).string());
        EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}).text, "Please use a .pdf file name") << name;
    }
    // The parent folder does not exist, so the system's error text comes back and the folder is
    // not created.
    app.dialog_answers.push_back((home.path() / "gone" / "out.pdf").string());
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}).text, "No such file or directory (os error 2)");
    EXPECT_EQ(read_file(target), "old");

    app.dialog_answers.push_back("file://" + target.string());
    app.dialog_answers.push_back((home.path() / "Copy.PDF").string());
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}).text, Json(target.string()).dump());
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}).text, Json((home.path() / "Copy.PDF").string()).dump());
    EXPECT_EQ(read_file(target), app.printed);
    EXPECT_EQ(read_file(home.path() / "Copy.PDF"), app.printed);
    EXPECT_EQ(app.dialogs.back().title, "保存 PDF / Save PDF");
    EXPECT_EQ(app.dialogs.back().file_name, "notes.pdf");
    // Nothing but the two saved files (and the preview folder) is there.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.path())) ++entries;
    // The three are out.pdf, Copy.PDF and the preview folder; a leftover temporary file would make
    // four.
    EXPECT_EQ(entries, 3u);

    // Discarding an id that is not held also answers null, but leaves the held preview alone.
    EXPECT_EQ(run("discard_pdf_preview", Json{{"id", "other"}}).text, "null");
    EXPECT_EQ(quorvale::held_preview_id(), id);
    EXPECT_EQ(run("discard_pdf_preview", Json{{"id", id}}).text, "null");
    EXPECT_EQ(run("save_pdf_preview", Json{{"id", id}}).text, "PDF preview expired; please generate it again");
}

TEST_F(ExportTest, OnlyTheHeldPreviewIsServedAndOnlyUnderItsOwnName) {
    const std::string id = exported_id();
    // The path must be the folder, the held id and ".pdf", with nothing before, between or after.
    const auto served = quorvale::served_preview("/pdf-preview/" + id + ".pdf");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->type, "application/pdf");
    EXPECT_EQ(served->bytes, app.printed);
    for (const std::string& path : std::vector<std::string>{"/pdf-preview/1.pdf", "/pdf-preview/" + id, "/pdf-preview/" + id + ".pdf.txt",
                                    "/pdf-preview/../" + id + ".pdf", "/pdf-preview/.pdf", "/other/" + id + ".pdf"})
        EXPECT_FALSE(quorvale::served_preview(path)) << path;
    run("discard_pdf_preview", Json{{"id", id}});
    EXPECT_FALSE(quorvale::served_preview("/pdf-preview/" + id + ".pdf"));
}

TEST_F(ExportTest, StartingCleansWhatACrashLeftInThePreviewFolder) {
    // Created by hand, as no export has run in this test.
    fs::create_directories(quorvale::preview_folder(home.path()));
    std::ofstream(quorvale::preview_folder(home.path()) / "1797000000000000000.pdf") << "%PDF";
    // Lies beside the preview folder, not in it, so the cleaning must leave it.
    std::ofstream(home.path() / "keep.pdf") << "%PDF";
    quorvale::clear_preview_folder(home.path());
    EXPECT_TRUE(preview_files().empty());
    EXPECT_TRUE(fs::exists(home.path() / "keep.pdf"));
}

// The eight signature bytes of a PNG, then sevens up to `size`; a size under 8 still gives the
// whole signature.
Json png(std::size_t size = 16) {
    Json data = Json::array({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
    while (data.size() < size) data.push_back(7);
    return data;
}

TEST_F(ExportTest, SavingAnImageChecksItsBytesAndNameAndNeverReplacesAFileNotAskedAbout) {
    const std::string prefix = "invalid args `data` for command `save_image`: ";
    // A value that is not a list of bytes fails while the arguments are read and carries the
    // prefix. A proper list fails later, without it, when the signature is cut short at seven
    // bytes or wrong after the first four.
    const std::vector<std::pair<Json, std::string>> refused = {
        {Json{{"name", "a.png"}, {"data", "x"}}, prefix + "invalid type: string \"x\", expected a sequence"},
        {Json{{"name", "a.png"}, {"data", {1, 300}}}, prefix + "invalid value: integer `300`, expected u8"},
        {Json{{"name", "a.png"}, {"data", {1, 2, 3, 4, 5, 6, 7}}}, "Not a PNG image"},
        {Json{{"name", "a.png"}, {"data", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}}}, "Not a PNG image"},
        {Json{{"name", "a.png"}, {"data", {0x89, 0x50, 0x4E, 0x47, 0, 0, 0, 0}}}, "Not a PNG image"},
    };
    for (const auto& [args, expected] : refused) EXPECT_EQ(run("save_image", args).text, expected) << args.dump();
    EXPECT_EQ(run("save_image", Json{{"name", "a.png"}, {"data", png()}}, "float-a").text,
              "Only the main window can save images");

    // The suggested name: at most 120 characters, forbidden ones blanked.
    EXPECT_EQ(run("save_image", Json{{"name", "a:b?.png"}, {"data", png()}}).text, "null");
    EXPECT_EQ(app.dialogs.back().file_name, "a b .png");
    EXPECT_EQ(app.dialogs.back().title, "保存图片 / Save image");
    run("save_image", Json{{"name", std::string(130, 'x')}, {"data", png()}});
    EXPECT_EQ(app.dialogs.back().file_name, std::string(120, 'x'));

    // What png() gives at its default size of 16: the 8 signature bytes and 8 sevens.
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8, '\x07');
    // The chosen .jpg is changed to .png. No card.png exists yet, so the file is written without a
    // second question.
    app.dialog_answers.push_back((home.path() / "card.jpg").string());
    EXPECT_EQ(run("save_image", Json{{"name", "card.png"}, {"data", png()}}).text, Json((home.path() / "card.png").string()).dump());
    EXPECT_EQ(read_file(home.path() / "card.png"), bytes);
    // The extension already matches apart from its case, so the chosen name stays as it is.
    app.dialog_answers.push_back((home.path() / "Card.PNG").string());
    EXPECT_EQ(run("save_image", Json{{"name", "card.png"}, {"data", png()}}).text, Json((home.path() / "Card.PNG").string()).dump());

    // card.png exists now: a chosen card.jpg asks again under the new name.
    std::ofstream(home.path() / "card.png", std::ios::trunc) << "kept";
    // Cleared so that the count below covers this save alone.
    app.dialogs.clear();
    // Only one answer is queued, so the second dialog is cancelled and nothing may be written.
    app.dialog_answers.push_back((home.path() / "card.jpg").string());
    EXPECT_EQ(run("save_image", Json{{"name", "card.png"}, {"data", png()}}).text, "null");
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_EQ(app.dialogs[1].file_name, "card.png");
    EXPECT_EQ(app.dialogs[1].directory, home.path().string());
    EXPECT_EQ(read_file(home.path() / "card.png"), "kept");
    EXPECT_FALSE(fs::exists(home.path() / "card.jpg"));
}

// A folder on its own tiny file system (64 KB), made read-only or left to
// fill up. Mounting needs root with the right to mount; without it a
// read-only folder falls back to permissions, and a full disk is skipped.
class SmallDisk {
public:
    // A failed mount is not an error here: the folder stays an ordinary one, and the reason is
    // kept for the skip message.
    explicit SmallDisk(const fs::path& where) : path_(where) {
        fs::create_directories(path_);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0) mounted_ = true;
        else why_not_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount out of the tree even if it is still busy, so the next case
        // can mount on the same folder. Without a mount, the write permission is given back so the
        // folder can be used and removed again.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        else ::chmod(path_.c_str(), 0755);
    }
    // Not copyable, since each copy would undo the mount once more.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    // False when neither a read-only mount nor permissions can stop a write.
    bool make_read_only() {
        // MS_REMOUNT changes the flags of the existing mount, so the files already on it stay.
        if (mounted_) return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
        // Root is not bound by permission bits, so for root chmod would not stop a write and the
        // answer is false.
        return ::geteuid() != 0 && ::chmod(path_.c_str(), 0555) == 0;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path_)) out.push_back(entry.path().filename().string());
        return out;
    }

private:
    fs::path path_;
    bool mounted_ = false;
    std::string why_not_;
};

// Both saves (a PDF preview and an image card) onto a disk that refuses
// them: the system's text is the answer, the old file is whole, and no
// temporary file is left.
TEST_F(ExportTest, SavingOntoAReadOnlyOrFullDiskAnswersTheSystemTextAndKeepsTheOldFile) {
    // 100 KiB is 102400 bytes, against the 65536 of the mounted disk.
    constexpr std::size_t kTooBig = 100 * 1024;  // more than the small disk holds
    // Set before the export, because the preview keeps the bytes as they were printed.
    app.printed = "%PDF-1.5 " + std::string(kTooBig, 'x');
    const std::string id = exported_id();
    Json image = png(kTooBig);
    struct Case {
        const char* disk;
        const char* file;
    };
    for (const Case& c : {Case{"read-only", "old.pdf"}, Case{"read-only", "old.png"}, Case{"full", "old.pdf"},
                          Case{"full", "old.png"}}) {
        SCOPED_TRACE(std::string(c.disk) + " " + c.file);
        const fs::path folder = home.path() / "disk";
        // Lives for one round of the loop, so its destructor unmounts the folder before the next
        // case sets it up again.
        SmallDisk disk(folder);
        const fs::path target = folder / c.file;
        // The old file has to be written before the disk turns read-only.
        std::ofstream(target) << "old";
        std::string expected;
        if (std::string(c.disk) == "full") {
            // A skip leaves the whole test, not just this case; the read-only cases come first and
            // have run by then.
            if (!disk.mounted()) GTEST_SKIP() << "no full disk to test on: " << disk.why_not();
            expected = "No space left on device (os error 28)";
        } else {
            if (!disk.make_read_only()) GTEST_SKIP() << "no read-only folder to test on: " << disk.why_not();
            // A read-only mount and a folder without write permission fail with different system
            // errors, so the expected text depends on which of them was set up.
            expected = disk.mounted() ? "Read-only file system (os error 30)" : "Permission denied (os error 13)";
        }
        app.dialog_answers.push_back(target.string());
        const bool pdf = fs::path(c.file).extension() == ".pdf";
        const Answer answer = pdf ? run("save_pdf_preview", Json{{"id", id}})
                                  : run("save_image", Json{{"name", "card.png"}, {"data", image}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, expected);
        EXPECT_EQ(read_file(target), "old");
        // Only the old file may be there; a temporary file left by the failed save would show up
        // as a second name.
        EXPECT_EQ(disk.names(), std::vector<std::string>{c.file});
    }
    // The preview outlives a failed save.
    EXPECT_EQ(quorvale::held_preview_id(), id);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "a.bin";
    std::ofstream(target) << "old";
    // Failure returns the system's text; success, as in the next check, returns nullopt.
    EXPECT_EQ(quorvale::replace_file_atomically(dir.path() / "missing" / "a.bin", "x"),
              "No such file or directory (os error 2)");
    EXPECT_EQ(quorvale::replace_file_atomically(target, "new"), std::nullopt);
    EXPECT_EQ(read_file(target), "new");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    // The temporary folder holds the target alone, so the replacement left nothing beside it.
    EXPECT_EQ(entries, 1u);
}

}  // namespace
