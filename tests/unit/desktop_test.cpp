/*
 * Checks the desktop behaviour behind window colours, revealing the main window, file drops and
 * closing. Each test calls the handler or command body directly with a FakeApp, which writes
 * window requests and emitted events to its log as lines of text; comparing the log checks both
 * what was sent and in which order. Dropped paths take two routes: the main window's go to the
 * process-wide PENDING list, while a floating reader gets the loaded file in an event.
 */
#include <gtest/gtest.h>

#include "desktop/window_edge.hpp"
#include "desktop/window_events.hpp"
#include "fake_app.hpp"
#include "lib/launch.hpp"
#include "temp_dir.hpp"

using testing_support::Call;
using testing_support::FakeApp;

TEST(WindowEdge, ColoursParseWithAnyNumberOfHashesAndEitherCase) {
    struct Case { const char* text; std::optional<std::uint32_t> value; };
    // Red ends up in the lowest byte and blue in the highest: 1a, 2b, 3c becomes 0x3c2b1a. Exactly
    // six hex digits must follow the hashes, and a leading space is not skipped.
    const Case cases[] = {
        {"#1a2b3c", 0x3c2b1a}, {"##1A2B3C", 0x3c2b1a}, {"ffffff", 0xffffff}, {"#000000", 0},
        {"#12345", std::nullopt}, {"#1234567", std::nullopt}, {"#12345g", std::nullopt}, {"", std::nullopt},
        {"#", std::nullopt}, {" #123456", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(quorvale::parse_edge_colour(c.text), c.value) << c.text;
}

TEST(WindowEdge, TheWindowCheckComesBeforeTheColourCheck) {
    FakeApp app;
    struct Case { const char* window; const char* color; const char* error; };
    // The pdf-export row with "nope" is wrong in both ways and must report the window, which fixes
    // the order of the two checks.
    const Case cases[] = {
        {"main", "#a0b0c0", nullptr}, {"float-doc-1", "a0b0c0", nullptr},
        {"pdf-export", "#a0b0c0", "Invalid window"}, {"pdf-export", "nope", "Invalid window"},
        {"main", "#a0b0c", "Invalid colour"},
    };
    for (const auto& c : cases) {
        Call call("set_window_edge", {{"color", c.color}}, std::string(c.window));
        if (c.error) {
            // The inner catch compares the message and throws again, so EXPECT_THROW still sees
            // the exception and its type. A body that does not throw fails here too.
            EXPECT_THROW(
                try { quorvale::set_window_edge_body(app, call.invocation); } catch (const framework::CommandError& e) {
                    EXPECT_STREQ(e.what(), c.error);
                    throw;
                },
                framework::CommandError);
        } else {
            EXPECT_EQ(quorvale::set_window_edge_body(app, call.invocation), nullptr);
        }
    }
}

TEST(RevealMain, OnlyTheMainWindowMayAskAndGetsThreeRequestsInOrder) {
    FakeApp app;
    Call from_float("reveal_main", framework::Json::object(), std::string("float-x"));
    EXPECT_THROW(quorvale::reveal_main_body(app, from_float.invocation), framework::CommandError);
    // The refusal has to come before the first request, or a floating reader could still move the
    // main window.
    EXPECT_TRUE(app.log.empty());

    Call from_main("reveal_main", framework::Json::object());
    EXPECT_EQ(quorvale::reveal_main_body(app, from_main.invocation), nullptr);
    // The order matters to the user: the window is restored and shown before it is given the
    // focus.
    EXPECT_EQ(app.log, (std::vector<std::string>{"request main unminimize", "request main show",
                               "request main set_focus"}));
}

TEST(FirstMarkdownPath, TakesOnlyMarkdownExtensionsInAnyCase) {
    using V = std::vector<std::string>;
    // The first match in list order wins and is returned as written, with its case kept.
    EXPECT_EQ(quorvale::first_markdown_path(V{"/a/b.txt", "/a/c.MARKDOWN", "/a/d.md"}), "/a/c.MARKDOWN");
    EXPECT_EQ(quorvale::first_markdown_path(V{"/a/NOTES.Md"}), "/a/NOTES.Md");
    // A name such as .md is all name and no extension, and "md" has no dot; .mdx shows that the
    // extension must match as a whole.
    EXPECT_EQ(quorvale::first_markdown_path(V{"/a/.md", "/a/..", "/a/md", "/a/x.mdx", "/a/x.txt"}), std::nullopt);
    EXPECT_EQ(quorvale::first_markdown_path(V{}), std::nullopt);
}

TEST(WindowEvents, MainWindowDropsGoToThePendingListUnfiltered) {
    FakeApp app;
    // PENDING outlives a single test, so paths left by an earlier one are thrown away first.
    quorvale::PENDING.take_all();
    quorvale::on_window_event(app, "main", framework::window_event::DragEnter{{"/x/a.md"}});
    quorvale::on_window_event(app, "main", framework::window_event::DragOver{});
    quorvale::on_window_event(app, "main", framework::window_event::DragDrop{{"/x/folder", "/x/a.png"}});
    // Even a folder and a picture are kept. The pending event carries null, so the paths
    // themselves are to be had only from the list, and take_all empties it.
    EXPECT_EQ(quorvale::PENDING.take_all(), (std::vector<std::string>{"/x/folder", "/x/a.png"}));
    EXPECT_EQ(app.log, (std::vector<std::string>{"emit quorvale://drag true", "emit quorvale://drag false",
                               "emit quorvale://pending null"}));
}

TEST(WindowEvents, ClosingTheMainWindowClosesFloatingReadersAndTheExportWindow) {
    FakeApp app;
    app.labels = {"main", "float-a", "float-b", "pdf-export", "other"};
    quorvale::on_window_event(app, "main", framework::window_event::Destroyed{});
    std::vector<std::string> closed;
    for (const auto& line : app.log) closed.push_back(line);
    // Sorted so that the test does not depend on the order in which the windows are asked to
    // close. "other" gets no request, and neither does the main window, which is already gone.
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::string>{"request float-a close", "request float-b close",
                              "request pdf-export close"}));
}

TEST(WindowEvents, EventsOfOtherWindowsAreIgnored) {
    FakeApp app;
    quorvale::on_window_event(app, "pdf-export", framework::window_event::DragDrop{{"/x/a.md"}});
    quorvale::on_window_event(app, "main", framework::window_event::Focused{true});
    EXPECT_TRUE(app.log.empty());
}

TEST(WindowEvents, FloatingReaderOpensTheFirstMarkdownFileOfADrop) {
    testing_support::TempDir dir;
    const std::string notes = (dir.path() / "notes.txt").string();
    const std::string draft = (dir.path() / "Draft.MARKDOWN").string();
    // This path is never written, so it passes the check by extension and fails only when the file
    // is loaded.
    const std::string gone = (dir.path() / "gone.md").string();
    testing_support::write_file(notes, "plain");
    testing_support::write_file(draft, "# Draft");
    FakeApp app;
    app.labels.insert("float-a");
    namespace ev = framework::window_event;

    quorvale::on_window_event(app, "float-a", ev::DragEnter{{notes}});
    // One Markdown file among the dragged paths is enough to turn the overlay on; the text file
    // alone, just before, gives false.
    quorvale::on_window_event(app, "float-a", ev::DragEnter{{notes, draft}});
    // Leaves no line in the expected log, so a change of focus must send nothing.
    quorvale::on_window_event(app, "float-a", ev::Focused{false});
    quorvale::on_window_event(app, "float-a", ev::DragDrop{{notes, draft}});
    quorvale::on_window_event(app, "float-a", ev::DragDrop{{gone}});
    quorvale::on_window_event(app, "float-a", ev::DragDrop{{notes}});

    const std::string drag = "emit_to float-a quorvale://float-drag ";
    const std::string open = "emit_to float-a quorvale://float-open ";
    const framework::Json file{{"name", "Draft.MARKDOWN"}, {"content", "# Draft"}, {"path", draft}};
    const framework::Json opened{{"label", "float-a"}, {"file", file}};
    // Seven lines for six events: one for each drag enter, none for the focus change, two for each
    // drop with a Markdown path, and one for the last drop.
    const std::vector<std::string> expected{
        drag + R"({"label":"float-a","over":false})",
        drag + R"({"label":"float-a","over":true})",
        // a drop hides the overlay, then hands the file over; the page titles
        // the window by the layer it shows
        drag + R"({"label":"float-a","over":false})",
        open + opened.dump(),
        // a load failure is shown by the page; the title stays
        drag + R"({"label":"float-a","over":false})",
        open + R"x({"error":"No such file or directory (os error 2)","label":"float-a"})x",
        // no Markdown file: nothing but the overlay's end
        drag + R"({"label":"float-a","over":false})",
    };
    EXPECT_EQ(app.log, expected);
}
