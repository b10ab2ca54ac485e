/*
 * Runs the batch loader and the two file-open dialog bodies against scratch files and a FakeApp.
 * Paths reach take_pending_body directly, while the dialog bodies get them from the answer
 * prepared in the fake. Loaded entries come back under "files" and each refused one as a line
 * under "errors", and the tests compare that JSON whole. The shelf picker and file_url_to_path
 * need no real files, because they deal in path strings alone.
 */
#include <gtest/gtest.h>

#include "documents_fake_app.hpp"
#include "documents_files.hpp"
#include "lib/documents/batches.hpp"
#include "lib/documents/dialogs.hpp"

using documents_test::error_of;
using documents_test::FakeApp;
using documents_test::invocation;
using documents_test::ScratchDir;
using framework::Json;

namespace {

TEST(FileBatch, LoadsEveryPathAndWritesOneLinePerFailure) {
    ScratchDir dir;
    std::string good = dir.write("good.md", "# good");
    std::string image = dir.write("image.png", "png");
    // 40u << 20 is 41,943,040 bytes, well over the 33,554,432 of the 32 MiB limit.
    std::string big = dir.write("big.md", std::string(40u << 20, 'a'));
    std::string odd = dir.path("bad\xFFname.md");  // not UTF-8: refused, shown with U+FFFD

    Json batch = quorvale::take_pending_body({good, image, good, big, dir.path("gone.md"), odd});
    ASSERT_EQ(batch["files"].size(), 2u);  // named twice, answered twice
    EXPECT_EQ(batch["files"][0], batch["files"][1]);
    EXPECT_EQ(batch["files"][0]["path"], good);
    // Errors keep the order of the input, so image comes before big although good stands between
    // them.
    EXPECT_EQ(batch["errors"], (Json{image + ": Expected .md, .markdown or .txt", big + ": File exceeds 32 MiB",
                                     dir.path("gone.md") + ": No such file or directory (os error 2)",
                                     dir.path("bad\xEF\xBF\xBDname.md") + ": File name is not valid UTF-8"}));
    // The answer must serialize although one input path held the raw byte 0xFF; the error line
    // carries U+FFFD in its place.
    EXPECT_NO_THROW(batch.dump());
}

TEST(FileBatch, EmptyListAnswersAnEmptyBatch) {
    EXPECT_EQ(quorvale::take_pending_body({}), (Json{{"files", Json::array()}, {"errors", Json::array()}}));
}

TEST(FileBatch, OnlyTheMainWindowTakesFloatingFiles) {
    EXPECT_EQ(error_of([] { quorvale::require_main_for_float_files(invocation("take_pending_float_files", {})); }),
              "no error");
    EXPECT_EQ(error_of([] {
                  quorvale::require_main_for_float_files(invocation("take_pending_float_files", {}, "float-doc-1"));
              }),
              "Only the main window can open floating readers");
    // A call with no window label fails with a text of its own, apart from the refusal of a wrong
    // label.
    EXPECT_EQ(error_of([] {
                  quorvale::require_main_for_float_files(invocation("take_pending_float_files", {}, std::nullopt));
              }),
              "current webview is not a WebviewWindow");
}

TEST(OpenDialogs, ShowOneMarkdownFilterWithTheirTitles) {
    FakeApp app;
    // FakeApp's answer is empty here, like a dialog closed with nothing chosen: an empty batch,
    // not an error. The call comes from "float-x", so opening files is not limited to the main
    // window.
    EXPECT_EQ(quorvale::open_markdown_files_body(app, invocation("open_markdown_files", {}, "float-x")),
              (Json{{"files", Json::array()}, {"errors", Json::array()}}));
    EXPECT_EQ(quorvale::pick_shelf_files_body(app, invocation("pick_shelf_files", {})), Json::array());
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_EQ(app.dialogs[0].title, "Open Markdown");
    EXPECT_EQ(app.dialogs[1].title, "Add documents");
    for (const auto& dialog : app.dialogs) {
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].name, "Markdown");
        EXPECT_EQ(dialog.filters[0].extensions, (std::vector<std::string>{"md", "markdown", "txt"}));
        EXPECT_TRUE(dialog.multiple);
        EXPECT_FALSE(dialog.directory);
    }
}

TEST(OpenDialogs, OpenMarkdownFilesLoadsPathsAndLocalFileUrls) {
    ScratchDir dir;
    FakeApp app;
    std::string one = dir.write("one.md", "1");
    std::string two = dir.write("two words.md", "2");
    std::string image = dir.write("image.png", "png");
    std::string big = dir.write("big.md", std::string(33u << 20, 'a'));
    // %20 decodes to a space, so this URL names the same file as `two`; the answer below must hold
    // the decoded path.
    std::string two_url = "file://" + dir.path("two%20words.md");
    // Two of the six entries load. The last has a host, "server", so it does not name a file on
    // this machine.
    app.dialog_answer = {one, image, two_url, big, "https://example.org/a.md", "file://server/share/a.md"};

    Json batch = quorvale::open_markdown_files_body(app, invocation("open_markdown_files", {}));
    ASSERT_EQ(batch["files"].size(), 2u);
    EXPECT_EQ(batch["files"][0]["content"], "1");
    EXPECT_EQ(batch["files"][1]["content"], "2");
    EXPECT_EQ(batch["files"][1]["path"], two);
    EXPECT_EQ(batch["files"][1]["name"], "two words.md");
    // Refused URLs are reported under the text the dialog gave, since there is no path to show for
    // them.
    EXPECT_EQ(batch["errors"], (Json{image + ": Expected .md, .markdown or .txt", big + ": File exceeds 32 MiB",
                                     "https://example.org/a.md: cannot use a URL to load files on desktop and iOS",
                                     "file://server/share/a.md: invalid file URL"}));
}

TEST(OpenDialogs, PickShelfFilesAnswersPathsUnread) {
    FakeApp app;
    // The picker does not open or filter what it gets: the missing .png is kept. The https entry
    // is dropped without an error, as the answer is a bare list of paths.
    app.dialog_answer = {"/no/such/file.png", "file://localhost/home/a%20b.md", "https://example.org/a.md"};
    EXPECT_EQ(quorvale::pick_shelf_files_body(app, invocation("pick_shelf_files", {})),
              (Json{"/no/such/file.png", "/home/a b.md"}));
}

TEST(OpenDialogs, FileUrlsConvertOnlyWhenLocal) {
    // %2F becomes a real slash, so one URL segment turns into two path components.
    EXPECT_EQ(quorvale::file_url_to_path("file:///tmp/a%2Fb.md"), "/tmp/a/b.md");
    // The scheme matches in any letter case, "localhost" counts as local, and the query and
    // fragment are cut off.
    EXPECT_EQ(quorvale::file_url_to_path("FILE://localhost/x.md?q#f"), "/x.md");
    EXPECT_EQ(quorvale::file_url_to_path("file://host/x.md"), std::nullopt);
    EXPECT_EQ(quorvale::file_url_to_path("file:relative.md"), std::nullopt);
    EXPECT_EQ(quorvale::file_url_to_path("/plain/path.md"), std::nullopt);
}

}  // namespace
