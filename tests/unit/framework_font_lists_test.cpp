// Font lists of the page's style sheets: which families the engine passes
// over, and the sheets served without them.
#include <gtest/gtest.h>

#include "temp_dir.hpp"

#include "framework/font_lists.hpp"
#include "framework/font_probe.hpp"

using framework::FontProbe;
using framework::listed_families;
using framework::own_families;
using framework::skipped_families;
using framework::without_families;

namespace {

using Names = std::vector<std::string>;
using Set = std::set<std::string>;

}  // namespace

TEST(FontLists, SkipsOnlyFamiliesThatNeitherResolveNorArePagesOwnNorGeneric) {
    struct Case {
        const char* what;
        Names listed;
        Names own;
        Set resolving;
        // Expected names are in lower case whatever the list wrote: Segoe UI comes back as segoe
        // ui. Being a set, it folds the three spellings of the case row into one entry and leaves
        // order out of the comparison.
        Set skipped;
    };
    const Case cases[] = {
        {"installed", {"DejaVu Sans"}, {}, {"DejaVu Sans"}, {}},
        {"missing", {"Segoe UI", "Inter"}, {}, {}, {"segoe ui", "inter"}},
        {"strongly aliased (the probe says it resolves)", {"Helvetica"}, {}, {"Helvetica"}, {}},
        {"generic, never asked", {"sans-serif", "serif", "monospace", "system-ui", "ui-monospace", "cursive", "-webkit-body"},
         {}, {}, {}},
        {"generic written in capitals", {"Sans-Serif", "MONOSPACE"}, {}, {}, {}},
        {"the page's own face, whatever the machine has", {"JetBrains Mono", "tinos"}, {"JetBrains Mono", "Tinos"}, {}, {}},
        {"names compare without case", {"Segoe UI", "segoe ui", "SEGOE UI"}, {}, {}, {"segoe ui"}},
        {"mixed", {"Inter", "Noto Serif CJK SC", "JetBrains Mono", "Consolas", "monospace"}, {"JetBrains Mono"},
         {"Noto Serif CJK SC"}, {"inter", "consolas"}},
    };
    for (const Case& c : cases) {
        Names asked;
        // The lookup is exact, so the installed row passes only if the question carries the name
        // as the list spells it, DejaVu Sans, and not in lower case.
        const auto resolves = [&](const std::string& name) {
            asked.push_back(name);
            return c.resolving.contains(name);
        };
        EXPECT_EQ(skipped_families(c.listed, c.own, resolves), c.skipped) << c.what;
        // One question per family, none for generic families or own faces.
        for (const auto& name : asked) {
            EXPECT_EQ(std::count(asked.begin(), asked.end(), name), 1) << c.what << ": " << name;
        }
        // The row labels steer this check: rows starting with generic or the page's must ask
        // nothing at all. A new row of either kind needs the same start to its label to be held to
        // that.
        if (std::string(c.what).starts_with("generic") || std::string(c.what).starts_with("the page's")) {
            EXPECT_TRUE(asked.empty()) << c.what;
        }
    }
}

TEST(FontLists, ReadsTheFamiliesOfListsShorthandsAndCustomPropertiesButNotFaces) {
    // The sheet mixes real lists with text that only resembles them: a font-family inside a
    // comment, another inside a content string, a var() reference and a custom property holding a
    // size. None of these may add a name.
    const std::string css = R"css(
@font-face { font-family: "Tinos"; src: url("tinos.woff2") format("woff2"); }
@font-face { font-family: Caveat; src: local("Kaiti SC"); }
:root { --font-ui: Inter, "Segoe UI", system-ui, sans-serif; --font-body: var(--font-ui); --font-size-ui: 13px; }
/* font-family: Commented Out; */
.note { font: 500 16px/1.2 Caveat, 'Kaiti SC', cursive; content: "font-family: In A String"; }
pre { font-family: "JetBrains Mono", Consolas , monospace !important; font-size: 13px; }
@media print { .x { font: italic bold 12px / 1.5 Georgia, serif } }
)css";
    // Names come in sheet order with their spelling kept. Caveat is here because .note uses it,
    // not because a face declares it; Tinos is missing because nothing but its @font-face names
    // it.
    EXPECT_EQ(listed_families(css),
              (Names{"Inter", "Segoe UI", "system-ui", "sans-serif", "Caveat", "Kaiti SC", "cursive", "JetBrains Mono",
                     "Consolas", "monospace", "Georgia", "serif"}));
    // A face counts by its font-family alone: Kaiti SC, a local() source of the Caveat face, is
    // not one of the page's own.
    EXPECT_EQ(own_families(css), (Names{"Tinos", "Caveat"}));
}

TEST(FontLists, ServesSheetsWithoutTheSkippedFamilies) {
    // Lower-case names, the form skipped_families returns, are matched without regard to case:
    // both 'inter' and SEGOE UI go.
    const Set skipped = {"inter", "segoe ui", "georgia", "consolas", "kaiti sc", "microsoft yahei"};
    struct Case {
        const char* what;
        const char* css;
        const char* served;
    };
    // Expected text is exact to the space. A list that loses a name is joined again with a comma
    // and one space, and the names left keep their quotes; a list that loses nothing keeps even
    // its odd spacing. When no family would be left, as with "Segoe UI", Inter, the declaration
    // stays as it was.
    const Case cases[] = {
        {"custom property", ":root { --font-ui: Inter, \"Segoe UI\", system-ui, sans-serif; }",
         ":root { --font-ui: system-ui, sans-serif; }"},
        {"quoted and unquoted, any case", "a{font-family:'inter',\"Noto Serif CJK SC\",SEGOE UI,serif}",
         "a{font-family:\"Noto Serif CJK SC\", serif}"},
        {"shorthand keeps its sizes", ".x { font: 500 16px/1.2 Georgia, \"Noto Serif CJK SC\", serif; }",
         ".x { font: 500 16px/1.2 \"Noto Serif CJK SC\", serif; }"},
        {"shorthand with a spaced line height", ".x { font: italic 12px / 1.5 Georgia, serif }",
         ".x { font: italic 12px / 1.5 serif }"},
        {"priority kept", "pre { font-family: \"JetBrains Mono\", Consolas, monospace !important; }",
         "pre { font-family: \"JetBrains Mono\", monospace !important; }"},
        {"nested in at-rules and blocks", "@media print { .a { .b & { font-family: Inter, sans-serif } } }",
         "@media print { .a { .b & { font-family: sans-serif } } }"},
        {"a list that would lose every family", "a { font-family: \"Segoe UI\", Inter; }",
         "a { font-family: \"Segoe UI\", Inter; }"},
        {"a face's own name and sources", "@font-face { font-family: \"Segoe UI\"; src: local(\"Segoe UI\"); }",
         "@font-face { font-family: \"Segoe UI\"; src: local(\"Segoe UI\"); }"},
        {"var() in a shorthand", ".m { font: 500 11px/1 var(--font-mono); }", ".m { font: 500 11px/1 var(--font-mono); }"},
        {"var() in a list", ".m { font-family: var(--x), Inter, serif; }", ".m { font-family: var(--x), serif; }"},
        {"other properties", "a { --font-size: 13px; font-size: 13px; content: \"Inter, serif\"; }",
         "a { --font-size: 13px; font-size: 13px; content: \"Inter, serif\"; }"},
        {"strings and comments that look like lists",
         "/* { font-family: Inter, serif } */ a::after { content: \"{ font-family: Inter, serif }\"; }",
         "/* { font-family: Inter, serif } */ a::after { content: \"{ font-family: Inter, serif }\"; }"},
        {"a generic name is never taken out", "a { font-family: Inter, monospace; }", "a { font-family: monospace; }"},
        {"nothing skipped leaves the sheet as written", "a { font-family:  \"DejaVu Sans\" ,  serif ; }",
         "a { font-family:  \"DejaVu Sans\" ,  serif ; }"},
    };
    for (const Case& c : cases) EXPECT_EQ(without_families(c.css, skipped), c.served) << c.what;
}

TEST(FontLists, TheEnginesRuleAgainstAFontConfiguration) {
    // The DejaVu faces; names bound to one of them strongly, the way
    // metric-compatible substitutes are ("same" as the name asked for,
    // which is strong), and weakly, which the engine passes over; and Times,
    // the engine's other name for Times New Roman.
    testing_support::TempDir dir;
    // The configuration names one font folder and a cache of its own, so the machine's other fonts
    // and aliases do not decide the answers. The DejaVu faces do have to be installed at that
    // path.
    const auto conf = dir.path() / "fonts.conf";
    // An alias without a binding attribute is weak in fontconfig, which is all that sets Weak
    // Alias apart from the two aliases before it.
    testing_support::write_file(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                                      "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" +
                                          (dir.path() / "cache").string() +
                                          "</cachedir>\n"
                                          "<alias binding=\"strong\"><family>Strong Alias</family><accept><family>DejaVu Serif</family></accept></alias>\n"
                                          "<alias binding=\"same\"><family>Same Alias</family><accept><family>DejaVu Serif</family></accept></alias>\n"
                                          "<alias><family>Weak Alias</family><accept><family>DejaVu Serif</family></accept></alias>\n"
                                          "<alias binding=\"strong\"><family>Times</family><accept><family>DejaVu Serif</family></accept></alias>\n"
                                          "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                                          "</fontconfig>\n");
    const FontProbe probe(conf.string());
    struct Case {
        const char* family;
        bool resolves;
    };
    // fontconfig offers a fallback face for names it does not know, so getting some match proves
    // nothing: Segoe UI has to come out false. DejaVu is only the start of real family names and
    // fails too, while dejavu serif passes because case is ignored.
    const Case cases[] = {
        {"DejaVu Sans", true}, {"dejavu serif", true}, {"Strong Alias", true}, {"Same Alias", true},
        {"Weak Alias", false}, {"Segoe UI", false},    {"DejaVu", false},
        // The engine's second name for it resolves; Arial's does not.
        {"Times New Roman", true}, {"Arial", false},
    };
    for (const Case& c : cases) EXPECT_EQ(probe.resolves(c.family), c.resolves) << c.family;
}
