#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "desktop/float_place.hpp"
#include "desktop/float_registry.hpp"

using quorvale::Document;
using quorvale::FloatRegistryState;
using quorvale::FloatTarget;
using quorvale::LayerRef;
using Labels = std::vector<std::string>;

namespace {

std::vector<LayerRef> layers(std::size_t n, const std::string& prefix = "d") {
    std::vector<LayerRef> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), ""});
    return out;
}

Document doc(std::string id, std::string path = "") {
    Document d;
    d.id = std::move(id);
    d.path = std::move(path);
    return d;
}

}  // namespace

TEST(FloatRegistry, FocusMovesToTheEndWhileCreationOrderKeepsFirstSight) {
    FloatRegistryState r;
    for (const char* label : {"float-a", "float-b", "float-c", "float-a"}) r.record_focus(label);
    EXPECT_EQ(r.focus_order, (Labels{"float-b", "float-c", "float-a"}));
    EXPECT_EQ(r.creation_order, (Labels{"float-a", "float-b", "float-c"}));

    // Recorded twice (created, then a report) and still listed once.
    r.set_layers("float-b", layers(2));
    r.record_focus("float-b");
    EXPECT_EQ(r.focus_order, (Labels{"float-c", "float-a", "float-b"}));
    EXPECT_EQ(r.creation_order.size(), 3u);
}

TEST(FloatRegistry, ForgettingAWindowLeavesNoTrace) {
    FloatRegistryState r;
    r.record_focus("float-a");
    r.record_focus("float-b");
    r.set_layers("float-a", {{"x", "/notes/a.md"}});
    r.set_layers("float-b", {{"y", "/notes/b.md"}});
    r.hover_target = "float-a";
    r.forget("float-a");
    EXPECT_EQ(r.focus_order, (Labels{"float-b"}));
    EXPECT_EQ(r.creation_order, (Labels{"float-b"}));
    EXPECT_FALSE(r.layers.count("float-a"));
    EXPECT_FALSE(r.hover_target);
    EXPECT_EQ(r.layer_paths(), (Labels{"/notes/b.md"}));

    // A hover target on another window stays.
    r.hover_target = "float-b";
    r.forget("float-gone");
    EXPECT_EQ(r.hover_target, "float-b");
}

TEST(FloatRegistry, PruneDropsOnlyGoneWindowsFromTheFocusOrder) {
    FloatRegistryState r;
    for (const char* label : {"float-a", "float-b", "float-c"}) r.record_focus(label);
    r.set_layers("float-b", layers(1));
    r.prune({"main", "float-a", "float-c"});
    EXPECT_EQ(r.focus_order, (Labels{"float-a", "float-c"}));
    EXPECT_EQ(r.creation_order.size(), 3u);
    EXPECT_TRUE(r.layers.count("float-b"));
}

// Paths compare as the page compares them: letter case counts, as it does
// in Linux file names.
TEST(FloatRegistry, HolderIsTheMostRecentlyFocusedWindowByIdOrExactPath) {
    FloatRegistryState r;
    r.record_focus("float-a");
    r.record_focus("float-b");
    r.record_focus("float-c");  // no layer entry: passed over
    r.set_layers("float-a", {{"one", "/Notes/ΟΔΟΣ/A.md"}, {"two", ""}});
    r.set_layers("float-b", {{"one", ""}, {"three", "/home/Émile/C.md"}});
    struct Case { Document document; std::optional<std::string> holder; };
    const Case cases[] = {
        {doc("one"), "float-b"},                          // held twice: the recent one
        {doc("two"), "float-a"},
        {doc("new", "/Notes/ΟΔΟΣ/A.md"), "float-a"},
        {doc("new", "/notes/οδος/a.md"), std::nullopt},   // another file
        {doc("new", "/home/Émile/C.md"), "float-b"},
        {doc("new", "/home/émile/C.md"), std::nullopt},
        {doc("new", ""), std::nullopt},                   // no path: by id only
        {doc("new", "/notes/other.md"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(r.find_holder(c.document), c.holder) << c.document.id << c.document.path;
}

TEST(FloatRegistry, TargetIsOnlyEverTheMostRecentlyFocusedWindow) {
    using K = FloatTarget::Kind;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::size_t>> windows;  // focus order with layer counts; SIZE_MAX: no entry
        bool new_stack;
        FloatTarget target;
    };
    const std::size_t none = SIZE_MAX;
    const Case cases[] = {
        {"nothing open", {}, false, {K::NewWindow, ""}},
        {"nothing open, new stack", {}, true, {K::NewWindow, ""}},
        {"room in the recent one", {{"float-a", 4}}, false, {K::Existing, "float-a"}},
        {"recent one full, two open", {{"float-a", 1}, {"float-b", 5}}, false, {K::NewWindow, ""}},
        {"recent one full, three open", {{"float-a", 1}, {"float-b", 1}, {"float-c", 5}}, false, {K::Full, ""}},
        {"new stack with two open", {{"float-a", 1}, {"float-b", 1}}, true, {K::NewWindow, ""}},
        {"new stack with three open", {{"float-a", 1}, {"float-b", 1}, {"float-c", 1}}, true, {K::Full, ""}},
        {"no entry counts as room", {{"float-a", 5}, {"float-b", none}}, false, {K::Existing, "float-b"}},
    };
    for (const auto& c : cases) {
        FloatRegistryState r;
        for (const auto& [label, count] : c.windows) {
            r.record_focus(label);
            if (count != none) r.set_layers(label, layers(count));
        }
        EXPECT_EQ(r.choose_target(c.new_stack), c.target) << c.what;
    }
}

TEST(FloatPlace, CascadeStepsScaleAndWrapAfterEight) {
    struct Case { std::size_t n; double scale; int offset; };
    const Case cases[] = {
        {0, 1, 0}, {1, 1, 28}, {2, 1, 56}, {1, 2, 56}, {2, 1.5, 84}, {1, 1.25, 35}, {1, 1.3, 36},
        {8, 1, 0}, {9, 1, 28}, {1, 0, 28}, {1, -2, 28},
    };
    for (const auto& c : cases) EXPECT_EQ(quorvale::cascade_offset(c.n, c.scale), c.offset) << c.n << " " << c.scale;
    EXPECT_EQ(quorvale::clamp_add(2147483600, 100), 2147483647);
    EXPECT_EQ(quorvale::clamp_add(-2147483600, -100), -2147483647 - 1);
}

TEST(FloatPlace, HitTestingWalksFromTheRecentWindowAndSkipsHiddenOnes) {
    using framework::WindowState;
    // Physical pixels: a window at logical (100, 50) of 520 x 640 at scale 2.
    const WindowState a{200, 100, 1040, 1280, 2, true, false};
    const WindowState b{600, 300, 400, 400, 1, true, false};
    const WindowState hidden{0, 0, 5000, 5000, 1, false, false};
    const WindowState minimized{0, 0, 5000, 5000, 1, true, true};
    const std::map<std::string, WindowState> states{
        {"float-a", a}, {"float-b", b}, {"float-hidden", hidden}, {"float-min", minimized}};
    const auto query = [&](const std::string& label) -> std::optional<WindowState> {
        auto it = states.find(label);
        if (it == states.end()) return std::nullopt;
        return it->second;
    };
    const Labels focus{"float-a", "float-gone", "float-hidden", "float-min", "float-b"};
    struct Case { const char* caller; int x, y; std::optional<std::string> hit; };
    const Case cases[] = {
        {"float-z", 700, 400, "float-b"},       // both overlap: the recent one
        {"float-b", 700, 400, "float-a"},       // the caller itself is never a target
        {"float-z", 200, 100, "float-a"},       // top-left corner is inside
        {"float-z", 1240, 500, std::nullopt},   // x = left + width is outside
        {"float-z", 300, 1380, std::nullopt},   // y = top + height is outside
        {"float-z", 1239, 1379, "float-a"},
        {"float-z", 50, 50, std::nullopt},      // only hidden and minimized windows there
        {"float-z", -100000, 5, std::nullopt},  // off every screen
    };
    for (const auto& c : cases) EXPECT_EQ(quorvale::pick_float_window(focus, c.caller, c.x, c.y, query), c.hit)
        << c.caller << " " << c.x << "," << c.y;
    // Edges near the 32-bit limit do not wrap.
    const WindowState far{2147483000, 0, 1000, 10, 1, true, false};
    EXPECT_TRUE(quorvale::point_in(far, 2147483647, 5));
}

TEST(FloatPlace, BackgroundFollowsReadingThemeThenTone) {
    struct Case { const char* reading; const char* theme; const char* tone; const char* colour; };
    const Case cases[] = {
        {"grid", "dark", "", "#0E0E0E"},       {"grid", "light", "paper", "#FFFFFF"},
        {"typewriter", "dark", "", "#F1EBDD"}, {"typewriter", "light", "", "#F1EBDD"},
        {"screenplay", "dark", "", "#141414"}, {"terminal", "light", "", "#0C110F"},
        {"academic", "dark", "", "#E4E5E7"},   {"default", "dark", "paper", "#1D1B18"},
        {"", "light", "paper", "#FFFEFB"},     {"default", "Dark", "cool", "#FFFFFF"},
        {"default", "dark", "cool", "#181818"},
    };
    for (const auto& c : cases) {
        Document d;
        d.reading = c.reading;
        d.theme = c.theme;
        d.tone = c.tone;
        EXPECT_EQ(quorvale::float_window_background(d), c.colour) << c.reading << " " << c.theme << " " << c.tone;
    }
}

// A report lags the page: layers handed over since count until a report
// shows them (by id, or by path when the page merged one with a layer it
// held), or the page refuses them.
TEST(FloatRegistry, HandedLayersCountUntilAReportShowsThemOrThePageRefusesThem) {
    FloatRegistryState r;
    ASSERT_EQ(r.begin_window("float-a", {"a", "/n/a.md"}), FloatRegistryState::Reserve::Made);
    for (const char* id : {"b", "c", "d", "e"}) EXPECT_TRUE(r.take_layer("float-a", {id, std::string("/n/") + id + ".md"}));
    EXPECT_TRUE(r.is_full("float-a"));
    EXPECT_FALSE(r.take_layer("float-a", {"f", ""}));
    EXPECT_EQ(r.choose_target(false).kind, FloatTarget::Kind::NewWindow);
    EXPECT_EQ(r.find_holder(doc("x", "/n/c.md")), "float-a");  // handed, not yet shown

    // A report older than the last hand-over: b shown, c merged by path with
    // a layer of another id; d and e still on their way.
    r.set_layers("float-a", {{"b", "/n/b.md"}, {"old-c", "/n/c.md"}, {"a", "/n/a.md"}});
    EXPECT_EQ(r.layer_count("float-a"), 5u);
    r.settle("float-a", "e");  // refused
    EXPECT_EQ(r.layer_count("float-a"), 4u);
    r.set_layers("float-a", {{"d", "/n/d.md"}, {"b", "/n/b.md"}, {"old-c", "/n/c.md"}, {"a", "/n/a.md"}});
    EXPECT_EQ(r.layer_count("float-a"), 4u);
    EXPECT_FALSE(r.in_flight.count("float-a"));

    // A window being built counts, is the target, and survives a prune.
    EXPECT_EQ(r.begin_window("float-a", {"a", ""}), FloatRegistryState::Reserve::Taken);
    ASSERT_EQ(r.begin_window("float-g", {"g", ""}), FloatRegistryState::Reserve::Made);
    r.prune({"float-a"});
    EXPECT_EQ(r.focus_order, (Labels{"float-a", "float-g"}));
    EXPECT_EQ(r.choose_target(false), (FloatTarget{FloatTarget::Kind::Existing, "float-g"}));
    ASSERT_EQ(r.begin_window("float-h", {"h", ""}), FloatRegistryState::Reserve::Made);
    EXPECT_EQ(r.begin_window("float-i", {"i", ""}), FloatRegistryState::Reserve::Full);
    r.forget("float-g");
    EXPECT_FALSE(r.building.count("float-g"));
    EXPECT_FALSE(r.in_flight.count("float-g"));
}

// Opens running side by side: each claims its place in the one locked
// section, so the limits hold however the threads interleave.
TEST(FloatRegistry, PlacesClaimedSideBySideKeepTheLimits) {
    for (const bool new_stack : {true, false}) {
        quorvale::float_registry().with([](FloatRegistryState& r) { r = {}; });
        std::vector<FloatRegistryState::Placement> placed(20);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            threads.emplace_back([&, i] {
                placed[i] = quorvale::float_registry().with(
                    [&](FloatRegistryState& r) { return r.place(doc("d" + std::to_string(i)), new_stack); });
            });
        }
        for (auto& thread : threads) thread.join();
        std::map<FloatTarget::Kind, int> kinds;
        for (const auto& p : placed) {
            ++kinds[p.target.kind];
            if (p.target.kind == FloatTarget::Kind::NewWindow) EXPECT_TRUE(p.begun);
        }
        EXPECT_EQ(kinds[FloatTarget::Kind::NewWindow], 3) << new_stack;
        EXPECT_EQ(kinds[FloatTarget::Kind::Existing], new_stack ? 0 : 12) << new_stack;
        EXPECT_EQ(kinds[FloatTarget::Kind::Full], new_stack ? 17 : 5) << new_stack;
        quorvale::float_registry().with([](FloatRegistryState& r) {
            EXPECT_EQ(r.window_count(), 3u);
            for (const auto& label : r.focus_order) EXPECT_LE(r.layer_count(label), 5u);
        });
    }
    quorvale::float_registry().with([](FloatRegistryState& r) { r = {}; });
}
