/*
 * Runs the float window commands by name against a FakeApp and checks the answer text, the ordered
 * log and the shared registry. A call goes through `run`, which acts for a chosen window and turns
 * a result or a CommandError into one string. `open` also plays the new page's part by sending
 * float_ready, and tests about a page that is still loading call `run` directly to leave that out.
 * `report` sets the layer count by which later opens and moves are judged. To close a window, a
 * test erases its label first and then raises Destroyed.
 */
#include <gtest/gtest.h>

#include "desktop/float_registry.hpp"
#include "desktop/float_windows.hpp"
#include "desktop/window_events.hpp"
#include "fake_app.hpp"
#include "lib/command_table.hpp"

using framework::Json;
using testing_support::Call;
using testing_support::FakeApp;

namespace {

class FloatCommands : public ::testing::Test {
protected:
    void SetUp() override {
        quorvale::install_float_commands();
        // The registry is shared by the whole process, while `app` is new for each test. Without
        // this reset, readers left by an earlier test would count towards the window limit.
        quorvale::float_registry().with([](auto& r) { r = {}; });
        // Position 400, 300, size 520 by 640, scale 1. The position and hit tests below work out
        // their numbers from these.
        app.new_window_state = {400, 300, 520, 640, 1, false, false};
    }

    // "ok <json>" or "error <text>".
    std::string run(const std::string& name, Json args, const std::string& window = "main") {
        Call call(name, std::move(args), window);
        try {
            // The body's return value is the answer, so the responder inside `call` is not looked
            // at. A string keeps its JSON quotes, as in `ok "created"`, and a command with nothing
            // to say gives `ok null`.
            return "ok " + quorvale::command_body(name)(app, call.invocation).dump();
        } catch (const framework::CommandError& error) {
            // Other exception types are not caught, so they fail the test instead of passing for
            // an answer.
            return std::string("error ") + error.what();
        }
    }

    // The id is repeated in the content so that payloads can be told apart. Documents with an
    // empty path are never taken for the same file, which is why most tests can leave the path
    // out.
    static Json document(const std::string& id, const std::string& path = "", const std::string& name = "n.md") {
        return Json{{"id", id}, {"name", name}, {"content", "# " + id}, {"lang", "en"}, {"theme", "dark"},
                    {"reading", "default"}, {"tone", "paper"}, {"font", "serif"}, {"size", 16}, {"path", path}};
    }

    // A new window's page comes up and asks to be shown.
    std::string open(const std::string& id, bool new_stack = false, const std::string& path = "") {
        const std::string answer = run("open_float", {{"document", document(id, path)}, {"newStack", new_stack}});
        // Only a new window has a page that still has to come up. Its label is "float-" plus the
        // id of the document it was made for, so "a" gives "float-a".
        if (answer == "ok \"created\"") {
            EXPECT_EQ(run("float_ready", Json::object(), "float-" + id), "ok null");
        }
        return answer;
    }

    // Stands in for the page telling its layers: the list replaces what the registry held, so the
    // ids made here push out the opening one. It returns void because ASSERT_EQ needs that, and a
    // failure leaves this helper but not the calling test.
    void report(const std::string& label, std::size_t count) {
        Json list = Json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back({{"id", label + "-" + std::to_string(i)}});
        ASSERT_EQ(run("float_report", {{"layers", list}}, label), "ok null");
    }

    // Gives the event name and payload of each line sent to that window. The prefix "emit_to " and
    // the space after the label make 9 characters, and that last space keeps "float-a" from
    // matching "float-ab".
    std::vector<std::string> events_to(const std::string& label) {
        std::vector<std::string> out;
        for (const auto& line : app.log)
            if (line.rfind("emit_to " + label + " ", 0) == 0) out.push_back(line.substr(9 + label.size()));
        return out;
    }

    FakeApp app;
};

}  // namespace

// The limits are five layers in a reader and three readers in all. The steps fill one reader, then
// use up the windows, then check that a refused open makes nothing.
TEST_F(FloatCommands, OpenFloatCreatesAddsFocusesAndStopsAtTheLimits) {
    EXPECT_EQ(open("a", false, "/notes/A.md"), "ok \"created\"");
    ASSERT_EQ(app.created.size(), 1u);
    const auto& made = app.created[0];
    EXPECT_EQ(made.label, "float-a");
    // The two escaped bytes are the UTF-8 form of the middle dot.
    EXPECT_EQ(made.title, "n.md \xC2\xB7 Quorvale");
    EXPECT_FALSE(made.visible);
    EXPECT_FALSE(made.decorations);
    EXPECT_EQ(made.width, 520);
    EXPECT_EQ(made.min_height, 260);
    EXPECT_EQ(made.background_color, "#1D1B18");
    ASSERT_EQ(made.initialization_scripts.size(), 2u);
    const std::string script = made.initialization_scripts[0];
    ASSERT_EQ(script.rfind("window.__QUORVALE_AUX__ = ", 0), 0u);
    // The prefix is 26 characters long and one character follows the JSON, so 27 are cut in all.
    // Anything more after the value would make the parse fail.
    const Json aux = Json::parse(script.substr(26, script.size() - 27));
    // A new window gets its whole document this way, theme and font included, while the float-add
    // and show-doc payloads carry only a few of the fields.
    EXPECT_EQ(aux, (Json{{"role", "float"}, {"document", document("a", "/notes/A.md")}}));

    // The same path: that reader comes forward, whatever newStack says.
    EXPECT_EQ(run("open_float", {{"document", document("other", "/notes/A.md")}, {"newStack", true}}),
              "ok \"focused\"");
    // The event carries the id that was asked for, "other", and not the id "a" under which the
    // file is already open.
    EXPECT_EQ(events_to("float-a").back(), "quorvale://float-focus {\"id\":\"other\",\"path\":\"/notes/A.md\"}");

    EXPECT_EQ(open("b"), "ok \"added\"");
    EXPECT_EQ(events_to("float-a").back(),
              "quorvale://float-add {\"file\":{\"content\":\"# b\",\"id\":\"b\",\"name\":\"n.md\",\"path\":\"\"}}");
    // float-a really holds two layers here, so the report raises it to five and the next open has
    // to make a window.
    report("float-a", 5);
    EXPECT_EQ(open("c"), "ok \"created\"");
    EXPECT_EQ(open("d", true), "ok \"created\"");
    // With newStack the window count decides alone: three are open, so the answer is "full"
    // although float-c and float-d have room.
    EXPECT_EQ(open("e", true), "ok \"full\"");
    report("float-d", 5);
    // Three open, the recent one full, an older one with room: still full.
    EXPECT_EQ(open("e"), "ok \"full\"");
    EXPECT_EQ(app.created.size(), 3u);
}

// The page reports its layers after it has taken them; opens that come
// faster count what was handed over since, and a file the page refuses
// all the same comes back to the main window as a tab that says why.
TEST_F(FloatCommands, OpensCountLayersHandedOverBeforeTheReaderReportsThem) {
    ASSERT_EQ(open("a", false, "/d/Notes.md"), "ok \"created\"");
    // Another letter case is another file: a new layer, not "focused".
    EXPECT_EQ(open("b", false, "/d/notes.md"), "ok \"added\"");
    // Nothing is reported in this test. The layer the window was made for and four handed over
    // make five, so "f" no longer fits.
    for (const char* id : {"c", "d", "e"}) EXPECT_EQ(open(id), "ok \"added\"");
    EXPECT_EQ(open("f"), "ok \"created\"");
    // The list leaves out the window that asks, so float-f sees only float-a.
    EXPECT_EQ(run("float_list", Json::object(), "float-f"),
              "ok [{\"count\":5,\"index\":1,\"label\":\"float-a\"}]");

    // float-a took a layer from a drop meanwhile and refused "e".
    app.log.clear();
    // The refusal also takes "e" off float-a's count, which goes from five to four. The `full`
    // flag in the event below is what tells the main window why the tab came back.
    EXPECT_EQ(run("float_to_main", {{"document", document("e")}, {"refused", true}}, "float-a"), "ok null");
    EXPECT_EQ(events_to("main"),
              std::vector<std::string>{"quorvale://show-doc {\"content\":\"# e\",\"full\":true,\"name\":\"n.md\",\"path\":\"\"}"});
    // Opens go to the reader focused last, which was float-f. Without this event float-f, holding
    // one layer, would take both "g" and "h".
    quorvale::on_window_event(app, "float-a", framework::window_event::Focused{true});
    EXPECT_EQ(open("g"), "ok \"added\"");
    // "g" brought float-a back to five, so "h" needs a window. This shows that the refusal freed
    // exactly one place.
    EXPECT_EQ(open("h"), "ok \"created\"");
    EXPECT_EQ(app.created.size(), 3u);
}

// Each later window is moved by a further 28 units times the scale, both across and down. At scale
// 2 the step is 56, so x goes 400, 456, 512.
TEST_F(FloatCommands, NewWindowsCascadeFromTheCentreByTheScaleFactor) {
    app.new_window_state.scale = 2;
    ASSERT_EQ(open("a", true), "ok \"created\"");
    ASSERT_EQ(open("b", true), "ok \"created\"");
    ASSERT_EQ(open("c", true), "ok \"created\"");
    // The first window keeps the position it was given, since the offset starts at zero.
    EXPECT_EQ(app.states["float-a"].x, 400);
    EXPECT_EQ(app.states["float-b"].x, 456);
    EXPECT_EQ(app.states["float-b"].y, 356);
    EXPECT_EQ(app.states["float-c"].x, 512);
}

TEST_F(FloatCommands, BadInputGetsItsExactAnswerAndChangesNothing) {
    ASSERT_EQ(open("a"), "ok \"created\"");
    // All other fields stay valid, so the refusal can only come from the tone.
    Json bad_tone = document("b");
    bad_tone["tone"] = "sepia";
    Json six = Json::array();
    // Each entry is a valid layer by itself, so the report is refused for its number alone: six is
    // one over the limit.
    for (int i = 0; i < 6; ++i) six.push_back(Json::array({"x"}));
    struct Case { const char* name; Json args; const char* window; std::string answer; };
    // The rows cover a wrong caller, a value that breaks a rule, and an argument of the wrong
    // type, whose message names the argument and the command. For moves, "float-closed" has the
    // form of a reader's label but no window, hence "Window closed", while "main", "pdf-export"
    // and the caller itself are invalid targets.
    const Case cases[] = {
        {"open_float", {{"document", document("b")}}, "float-a", "error Only the main window can perform this action"},
        {"open_float", {{"document", bad_tone}}, "main", "error Invalid document"},
        {"open_float", {{"document", document("b/../x")}}, "main", "error Invalid document"},
        {"open_float", {{"document", document("b")}, {"newStack", "yes"}}, "main",
         "error invalid args `newStack` for command `open_float`: invalid type: string \"yes\", expected a boolean"},
        {"close_float", {{"id", "a"}}, "float-a", "error Only the main window can perform this action"},
        {"close_float_self", Json::object(), "main", "error Invalid window"},
        {"float_ready", Json::object(), "pdf-export", "error Invalid window"},
        {"float_move_to", {{"document", document("a")}, {"target", "main"}}, "float-a", "error Invalid target"},
        {"float_move_to", {{"document", document("a")}, {"target", "pdf-export"}}, "float-a", "error Invalid target"},
        {"float_move_to", {{"document", document("a")}, {"target", "float-a"}}, "float-a", "error Invalid target"},
        {"float_move_to", {{"document", document("a")}, {"target", "float-closed"}}, "float-a", "error Window closed"},
        {"float_move_to", {{"document", document("a")}}, "main", "error Invalid window"},
        {"float_drop_layer", {{"document", document("a")}, {"x", 1.5}, {"y", 0}}, "float-a",
         "error invalid args `x` for command `float_drop_layer`: invalid type: floating point `1.5`, expected i32"},
        {"float_hover", {{"x", 1}, {"y", 2}}, "main", "error Invalid window"},
        {"float_hover_end", Json::object(), "main", "error Invalid window"},
        {"float_report", {{"layers", six}}, "float-a", "error Invalid window"},
        {"float_report", {{"layers", Json::array()}}, "main", "error Invalid window"},
        {"float_list", Json::object(), "main", "error Invalid window"},
        {"set_float_title", {{"title", std::string(1025, 'x')}}, "float-a", "error Invalid window"},
        {"set_float_title", {{"title", "x"}}, "main", "error Invalid window"},
        {"set_float_on_top", {{"onTop", "true"}}, "float-a",
         "error invalid args `onTop` for command `set_float_on_top`: invalid type: string \"true\", expected a boolean"},
        {"float_to_main", {{"document", document("a")}}, "main", "error Invalid window"},
        {"float_to_main", {{"document", bad_tone}}, "float-a", "error Invalid document"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.name, c.args, c.window), c.answer) << c.name << " " << c.args.dump();
    // Checked once after all the rows: float-a is still the one reader and holds one layer, so no
    // refused call left a trace in the registry.
    quorvale::float_registry().with([](auto& r) {
        EXPECT_EQ(r.focus_order, std::vector<std::string>{"float-a"});
        EXPECT_EQ(r.layer_count("float-a"), 1u);
    });
    // 1024 characters is the longest title accepted; the table above has 1025 refused.
    EXPECT_EQ(run("set_float_title", {{"title", std::string(1024, 'x')}}, "float-a"), "ok null");
}

TEST_F(FloatCommands, LayerReportsAcceptTheTwoFormsAndRefuseTheRestWhole) {
    ASSERT_EQ(open("a", false, "/n/a.md"), "ok \"created\"");
    // A layer is either an object with an id and an optional path, or an array of one or two
    // strings in that order. Unknown keys such as "extra" are ignored.
    const Json good = Json::array({Json{{"id", "x"}}, Json::array({"y", "/n/y.md"}), Json::array({"z"}),
                                   Json{{"id", "w"}, {"path", "/n/w.md"}, {"extra", 1}}});
    ASSERT_EQ(run("float_report", {{"layers", good}}, "float-a"), "ok null");
    // A path that was not given is stored as an empty string.
    const std::vector<quorvale::LayerRef> expected{{"x", ""}, {"y", "/n/y.md"}, {"z", ""}, {"w", "/n/w.md"}};
    // These are an empty array, one element too many, a number, a null, a null path and an id that
    // is not a string. Leaving the path out is allowed, but giving it as null is not.
    for (const Json& bad : {Json::array(), Json::array({"a", "b", "c"}), Json(5), Json(nullptr),
                            Json{{"id", "q"}, {"path", nullptr}}, Json::array({1})}) {
        // The valid layer "k" stands before the bad one, so a report taken in part would show up
        // as "k" in the registry check below.
        const std::string answer = run("float_report", {{"layers", Json::array({Json{{"id", "k"}}, bad})}}, "float-a");
        EXPECT_EQ(answer.rfind("error invalid args `layers` for command `float_report`", 0), 0u) << bad.dump();
    }
    quorvale::float_registry().with([&](auto& r) { EXPECT_EQ(r.layers["float-a"], expected); });
    // A report from a window not yet in the focus order puts it last there.
    ASSERT_EQ(run("float_report", {{"layers", Json::array()}}, "float-late"), "ok null");
    // An empty list is a valid report, and it leaves the window with room.
    quorvale::float_registry().with([](auto& r) {
        EXPECT_EQ(r.focus_order.back(), "float-late");
        EXPECT_FALSE(r.is_full("float-late"));
    });
}

TEST_F(FloatCommands, MovesAnswerByTheLastReportAndNumberWindowsByCreation) {
    for (const char* id : {"a", "b", "c"}) ASSERT_EQ(open(id, true), "ok \"created\"");
    // The index counts windows by creation and the caller keeps its number although it is left
    // out, so float-c is 3 here and not 2.
    EXPECT_EQ(run("float_list", Json::object(), "float-b"),
              "ok [{\"count\":1,\"index\":1,\"label\":\"float-a\"},{\"count\":1,\"index\":3,\"label\":\"float-c\"}]");
    report("float-c", 5);
    EXPECT_EQ(run("float_move_to", {{"document", document("x")}, {"target", "float-c"}}, "float-a"), "ok \"full\"");
    // float-b has one layer and so has room. The event names the sender in `from`, which a file
    // opened from the main window does not have.
    EXPECT_EQ(run("float_move_to", {{"document", document("x")}, {"target", "float-b"}}, "float-a"), "ok \"moved\"");
    EXPECT_EQ(events_to("float-b").back(),
              "quorvale://float-add {\"file\":{\"content\":\"# x\",\"id\":\"x\",\"name\":\"n.md\",\"path\":\"\"},"
              "\"from\":\"float-a\"}");
    // Without a target the move asks for a new window. Three are open, and the answer is "max"
    // rather than the "full" given for a reader without room.
    EXPECT_EQ(run("float_move_to", {{"document", document("x")}}, "float-a"), "ok \"max\"");
    // The window's own first layer cannot make a window of the same label.
    app.labels.erase("float-c");
    // The window has to go from both the app and the registry. That leaves two readers, so the
    // error below comes from the label float-a being taken and not from the window limit.
    quorvale::float_registry().with([](auto& r) { r.forget("float-c"); });
    EXPECT_EQ(run("float_move_to", {{"document", document("a")}}, "float-a"), "error Already open");
    EXPECT_EQ(run("float_move_to", {{"document", document("y")}}, "float-a"), "ok \"spawned\"");
}

TEST_F(FloatCommands, DropsFindTheWindowUnderThePointOrMakeOneThere) {
    // FakeApp does not change the stored visibility on a show request, so the windows are made
    // visible from the start.
    app.new_window_state.visible = true;
    ASSERT_EQ(open("a", true), "ok \"created\"");
    ASSERT_EQ(open("b", true), "ok \"created\"");
    // float-b sits cascaded at (428, 328); float-a at (400, 300); both 520 x 640.
    const auto drop = [&](int x, int y, bool single, const std::string& from = "float-a") {
        // The point is in the same coordinates as the window states. `from` is the window that the
        // layer is dragged out of.
        return run("float_drop_layer", {{"document", document("m")}, {"x", x}, {"y", y}, {"single", single}}, from);
    };
    // Both windows cover this point: float-a spans x 400 to 920 and float-b 428 to 948. Leaving
    // out the caller is what settles it.
    EXPECT_EQ(drop(500, 400, false), "ok \"moved\"");              // over float-b, never the caller
    EXPECT_EQ(drop(420, 310, false, "float-b"), "ok \"moved\"");   // only float-a there
    // With `single` set and no other reader under the point, no window is made.
    EXPECT_EQ(drop(100, 50, true), "ok \"single\"");
    EXPECT_EQ(drop(-5000, -5000, false), "ok \"spawned\"");        // outside every screen
    // The new window stands 60 left of the drop point and 20 above it: -5000 - 60 = -5060 and
    // -5000 - 20 = -5020. The position is not pulled back onto a screen.
    EXPECT_EQ(app.states["float-m"].x, -5060);
    EXPECT_EQ(app.states["float-m"].y, -5020);
    // float-a, float-b and float-m make three, so the same point that gave "single" now gives
    // "max" when `single` is false.
    EXPECT_EQ(drop(100, 50, false), "ok \"max\"");
    EXPECT_EQ(drop(100, 50, true), "ok \"single\"");               // decided before the count
}

TEST_F(FloatCommands, HoverMarksOneTargetAndEveryEndClearsIt) {
    app.new_window_state.visible = true;
    ASSERT_EQ(open("a", true), "ok \"created\"");
    app.new_window_state = {2000, 0, 500, 500, 1, true, false};
    ASSERT_EQ(open("b", true), "ok \"created\"");
    // Opening a second reader moves it by the cascade step, so its rectangle is put back. The
    // point (2100, 10) used below lies close to the top edge and has to fall inside.
    app.states["float-b"] = {2000, 0, 500, 500, 1, true, false};
    report("float-b", 5);
    app.log.clear();
    // The caller is float-c, which is neither of the two open windows, so both of them can be a
    // target.
    const auto hover = [&](int x, int y) { return run("float_hover", {{"x", x}, {"y", y}}, "float-c"); };
    EXPECT_EQ(hover(450, 350), "ok null");
    EXPECT_EQ(hover(2100, 10), "ok null");
    EXPECT_EQ(hover(-1, -1), "ok null");
    // float-a is marked by the first hover and cleared by the second, which lands on float-b. The
    // point (-1, -1) is over no window and clears float-b in turn.
    EXPECT_EQ(events_to("float-a"),
              (std::vector<std::string>{"quorvale://float-target {\"full\":false,\"label\":\"float-a\",\"on\":true}",
                                        "quorvale://float-target {\"label\":\"float-a\",\"on\":false}"}));
    EXPECT_EQ(events_to("float-b"),
              (std::vector<std::string>{"quorvale://float-target {\"full\":true,\"label\":\"float-b\",\"on\":true}",
                                        "quorvale://float-target {\"label\":\"float-b\",\"on\":false}"}));
    app.log.clear();
    // The last hover already cleared the mark, so ending has nothing left to send.
    EXPECT_EQ(run("float_hover_end", Json::object(), "float-c"), "ok null");
    EXPECT_TRUE(app.log.empty());
    // A marked window that is destroyed takes its mark with it, silently.
    EXPECT_EQ(hover(450, 350), "ok null");
    app.labels.erase("float-a");
    quorvale::on_window_event(app, "float-a", framework::window_event::Destroyed{});
    quorvale::float_registry().with([](auto& r) {
        // A target left here would name a window that is gone, and the next hover would try to
        // clear it.
        EXPECT_FALSE(r.hover_target);
        EXPECT_EQ(r.creation_order, std::vector<std::string>{"float-b"});
    });
}

// The receiver's last report said it had room, so the shell answered
// "moved" and the sender dropped its layer; the receiver then found itself
// full and refused. The layer must come back rather than vanish.
TEST_F(FloatCommands, ARefusedLayerComesBackToTheSenderOrANewWindowOrTheMainWindow) {
    for (const char* id : {"a", "b"}) ASSERT_EQ(open(id, true), "ok \"created\"");
    // Two layers in float-a and four in float-b leave float-b one place, so the registry lets the
    // move through.
    report("float-a", 2);
    report("float-b", 4);
    const Json layer = document("x", "/n/x.md");
    ASSERT_EQ(run("float_move_to", {{"document", layer}, {"target", "float-b"}}, "float-a"), "ok \"moved\"");
    report("float-a", 1);  // the sender has let it go

    // Back to the sender, marked so that a second refusal never bounces again.
    app.log.clear();
    // float-a holds one layer again and takes it back. The event below carries `back` where a
    // first move carries `from`.
    EXPECT_EQ(run("float_move_to", {{"document", layer}, {"target", "float-a"}, {"back", true}}, "float-b"),
              "ok \"moved\"");
    EXPECT_EQ(events_to("float-a").back(),
              "quorvale://float-add {\"back\":true,\"file\":{\"content\":\"# x\",\"id\":\"x\",\"name\":\"n.md\","
              "\"path\":\"/n/x.md\"}}");

    // The sender closed meanwhile (it was its last layer): a new window.
    app.labels.erase("float-a");
    quorvale::on_window_event(app, "float-a", framework::window_event::Destroyed{});
    // float-a is gone, so the closed target is passed over instead of answered with "Window
    // closed". The new window takes its label from the layer's id, float-x.
    EXPECT_EQ(run("float_move_to", {{"document", layer}, {"target", "float-a"}, {"back", true}}, "float-b"),
              "ok \"spawned\"");
    EXPECT_TRUE(app.labels.count("float-x"));

    // Every place full: the main window takes it as a tab.
    ASSERT_EQ(open("c", true), "ok \"created\"");
    app.log.clear();
    // Without `back` this call would answer "max" and leave the layer with its sender. With it,
    // the layer always finds a place, here in the main window.
    EXPECT_EQ(run("float_move_to", {{"document", document("y")}, {"back", true}}, "float-b"), "ok \"main\"");
    EXPECT_EQ(events_to("main").back(), "quorvale://show-doc {\"content\":\"# y\",\"name\":\"n.md\",\"path\":\"\"}");
    // Never back to the window that refused it.
    EXPECT_EQ(run("float_move_to", {{"document", document("z")}, {"target", "float-b"}, {"back", true}}, "float-b"),
              "ok \"main\"");
}

// A hidden view loads its page without frames: a new reader is shown as
// soon as it stands in its place, before its page says anything, and its
// page starts under a cover of the window's own colour.
TEST_F(FloatCommands, ANewReaderIsShownInItsPlaceBeforeItsPageIsUp) {
    // A reader is already open, so the next one is cascaded and has to be moved before it is
    // shown.
    ASSERT_EQ(open("a", true), "ok \"created\"");
    app.log.clear();
    // Calls `run` and not `open`, so no float_ready is sent and the log holds just what the
    // creation did.
    ASSERT_EQ(run("open_float", {{"document", document("b")}, {"newStack", true}}), "ok \"created\"");
    std::vector<std::string> requests;
    // "request float-b " is 16 characters, so what remains is the request name.
    for (const auto& line : app.log)
        if (line.rfind("request float-b ", 0) == 0) requests.push_back(line.substr(16));
    // The order matters: shown first, the window would appear in one place and then jump to
    // another.
    EXPECT_EQ(requests, (std::vector<std::string>{"set_position", "show"}));
    const auto& made = app.created.back();
    EXPECT_FALSE(made.visible);
    ASSERT_EQ(made.initialization_scripts.size(), 2u);
    // The second script paints the page in the same colour that the window has as its background,
    // so nothing flashes between the two.
    EXPECT_NE(made.initialization_scripts[1].find("html { background: #1D1B18 !important }"), std::string::npos);
}

TEST_F(FloatCommands, LayersHandedToAPageStillLoadingWaitUntilItAsksToBeShown) {
    // Uses `run`, so the page has not said float_ready yet and counts as still loading.
    ASSERT_EQ(run("open_float", {{"document", document("a")}}), "ok \"created\"");
    EXPECT_EQ(run("open_float", {{"document", document("b")}}), "ok \"added\"");
    EXPECT_EQ(run("open_float", {{"document", document("c")}}), "ok \"added\"");
    // "added" was answered for both layers, yet nothing was sent, because a page that is not up
    // could not receive the events.
    EXPECT_TRUE(events_to("float-a").empty());
    EXPECT_EQ(run("float_ready", Json::object(), "float-a"), "ok null");
    const auto events = events_to("float-a");
    // Two and not three: "a" came with the window's initialization script. The held layers go out
    // in the order in which they were handed over.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("\"id\":\"b\""), std::string::npos);
    EXPECT_NE(events[1].find("\"id\":\"c\""), std::string::npos);
    // Later ones go at once.
    EXPECT_EQ(run("open_float", {{"document", document("d")}}), "ok \"added\"");
    EXPECT_EQ(events_to("float-a").size(), 3u);
}

// A window that closes before its page has loaded never took the layers
// handed to it, the one it was made for included: they go back to the
// reader they left while it has room, else to the main window.
TEST_F(FloatCommands, LayersAWindowNeverTookGoBackWhenItCloses) {
    for (const char* id : {"a", "b"}) ASSERT_EQ(open(id, true), "ok \"created\"");
    report("float-a", 2);
    report("float-b", 2);
    // A null target means the same as none. float-x is made for "x", which came from float-a, and
    // it never says float_ready in this part.
    ASSERT_EQ(run("float_move_to", {{"document", document("x")}, {"target", nullptr}}, "float-a"), "ok \"spawned\"");
    // "y" waits for float-x with float-b as its sender. "z" on the next line comes from the main
    // window and has no reader to return to.
    ASSERT_EQ(run("float_move_to", {{"document", document("y")}, {"target", "float-x"}}, "float-b"), "ok \"moved\"");
    ASSERT_EQ(run("open_float", {{"document", document("z")}}), "ok \"added\"");
    report("float-b", 5);  // b filled up meanwhile
    app.log.clear();
    app.labels.erase("float-x");
    // Three layers are homeless now: "x" goes back to float-a, which has room, "y" finds float-b
    // full, and "z" came from no reader, so the last two go to the main window.
    quorvale::on_window_event(app, "float-x", framework::window_event::Destroyed{});
    // `back` marks the layer as returned, so a refusal by float-a does not start another round.
    EXPECT_EQ(events_to("float-a"),
              std::vector<std::string>{"quorvale://float-add {\"back\":true,\"file\":{\"content\":\"# x\",\"id\":\"x\","
                                       "\"name\":\"n.md\",\"path\":\"\"}}"});
    EXPECT_TRUE(events_to("float-b").empty());
    EXPECT_EQ(events_to("main"), (std::vector<std::string>{
                                     "quorvale://show-doc {\"content\":\"# y\",\"name\":\"n.md\",\"path\":\"\"}",
                                     "quorvale://show-doc {\"content\":\"# z\",\"name\":\"n.md\",\"path\":\"\"}"}));
    // Labels come from document ids and can be used again, so nothing may stay behind under
    // float-x.
    quorvale::float_registry().with([](auto& r) {
        EXPECT_FALSE(r.held_adds.count("float-x"));
        EXPECT_FALSE(r.made_for.count("float-x"));
    });

    // Once the page has taken them nothing comes back; with the main window
    // gone (the program ends) nothing is sent and nothing fails.
    ASSERT_EQ(run("float_move_to", {{"document", document("w")}, {"target", nullptr}}, "float-a"), "ok \"spawned\"");
    // From here on the page has "w" itself, so closing the window is an ordinary close and nothing
    // goes back.
    ASSERT_EQ(run("float_ready", Json::object(), "float-w"), "ok null");
    app.log.clear();
    app.labels.erase("float-w");
    quorvale::on_window_event(app, "float-w", framework::window_event::Destroyed{});
    EXPECT_TRUE(app.log.empty());
    ASSERT_EQ(run("float_move_to", {{"document", document("u")}, {"target", nullptr}}, "float-b"), "ok \"spawned\"");
    // float-b still counts five layers, so "u" could only go to the main window. FakeApp logs
    // sends even to missing windows, so the empty log below shows that none was tried.
    app.labels.erase("main");
    app.labels.erase("float-u");
    app.log.clear();
    quorvale::on_window_event(app, "float-u", framework::window_event::Destroyed{});
    EXPECT_TRUE(app.log.empty());
}

TEST_F(FloatCommands, WindowCommandsActOnlyOnTheCallersOwnWindow) {
    for (const char* id : {"a", "b"}) ASSERT_EQ(open(id, true), "ok \"created\"");
    app.log.clear();
    // Cleared along with the log so that values 0 and 1 belong to the first two requests below.
    app.request_values.clear();
    // Labels passed as arguments are not read: each request goes to the caller.
    EXPECT_EQ(run("set_float_title", {{"title", "t"}, {"label", "float-b"}}, "float-a"), "ok null");
    EXPECT_EQ(run("set_float_on_top", {{"onTop", true}, {"label", "main"}}, "float-a"), "ok null");
    EXPECT_EQ(run("close_float_self", {{"label", "float-b"}}, "float-a"), "ok null");
    EXPECT_EQ(run("float_ready", {{"label", "main"}}, "float-a"), "ok null");
    // float_ready asks only for focus here, since the window was already shown when it was made.
    EXPECT_EQ(app.log, (std::vector<std::string>{"request float-a set_title", "request float-a set_always_on_top",
                                                 "request float-a close",
                                                 "request float-a set_focus"}));
    EXPECT_EQ(app.request_values[0], "t \xC2\xB7 Quorvale");
    EXPECT_EQ(app.request_values[1], true);
}

TEST_F(FloatCommands, CloseFloatClosesByOpeningIdOrEveryReader) {
    for (const char* id : {"a", "b"}) ASSERT_EQ(open(id, true), "ok \"created\"");
    // This window is not a reader, so closing all readers has to leave it alone.
    app.labels.insert("pdf-export");
    app.log.clear();
    EXPECT_EQ(run("close_float", {{"id", "a"}}), "ok null");
    // An id without a window is no error: the answer is null and no request is made.
    EXPECT_EQ(run("close_float", {{"id", "nothing"}}), "ok null");
    EXPECT_EQ(app.log, std::vector<std::string>{"request float-a close"});
    app.log.clear();
    EXPECT_EQ(run("close_float", {{"id", nullptr}}), "ok null");
    // float-a appears again because FakeApp keeps a window open after a close request. "main" and
    // "pdf-export" get none.
    EXPECT_EQ(app.log, (std::vector<std::string>{"request float-a close", "request float-b close"}));
}

TEST_F(FloatCommands, FocusAndHandOffFollowTheWindowEvents) {
    for (const char* id : {"a", "b"}) ASSERT_EQ(open(id, true), "ok \"created\"");
    quorvale::on_window_event(app, "float-a", framework::window_event::Focused{true});
    quorvale::on_window_event(app, "float-b", framework::window_event::Focused{false});
    // The last entry is the reader focused most recently. Gaining focus moved float-a to the end,
    // and float-b losing it changed nothing.
    quorvale::float_registry().with([](auto& r) { EXPECT_EQ(r.focus_order, (std::vector<std::string>{"float-b", "float-a"})); });
    app.log.clear();
    EXPECT_EQ(run("float_to_main", {{"document", document("a", "/n/a.md")}}, "float-a"), "ok null");
    // The main window is brought up before the document is sent. There is no `full` flag, as this
    // is a plain hand-off and not a refusal.
    EXPECT_EQ(app.log, (std::vector<std::string>{
                           "request main unminimize", "request main show", "request main set_focus",
                           "emit_to main quorvale://show-doc {\"content\":\"# a\",\"name\":\"n.md\",\"path\":\"/n/a.md\"}"}));
    app.labels.erase("main");
    // Here the caller is told that the main window is gone, unlike the silent case when a closing
    // window's layers have nowhere to go.
    EXPECT_EQ(run("float_to_main", {{"document", document("a")}}, "float-a"), "error Main window closed");
}
