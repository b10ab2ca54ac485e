/*
 * Checks how PDF options are read from a command's JSON arguments, validated, written back and
 * turned into sheet geometry. The outcome helper chains deserialize_pdf_options and
 * resolve_pdf_options and reduces them to "ok" or an error text, so one table covers both stages.
 * The geometry test calls resolve_pdf_options directly and compares page sizes in inches and
 * margins in millimetres.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "export/pdf_options.hpp"

namespace {

using quorvale::PdfOptions;

// Errors from reading the JSON carry this prefix; errors from validating the values that were read
// do not, so the expected text also tells which stage refused.
const std::string kPrefix = "invalid args `options` for command `prepare_pdf`: ";

// The answer of reading and then validating the arguments' JSON text: "ok"
// or the error text.
std::string outcome(const std::string& args_text) {
    // Reading comes first, so a row with a prefixed error did not get as far as validation. Only
    // CommandError is turned into text; an exception of another type fails the test.
    try {
        const PdfOptions options =
            quorvale::deserialize_pdf_options(framework::Json::parse(args_text), "options", "prepare_pdf");
        quorvale::resolve_pdf_options(options);
        return "ok";
    } catch (const framework::CommandError& error) {
        return error.what();
    }
}

std::string with_byline(const std::string& byline_json) {
    return R"({"options":{"size":"A4","margin":"normal","pages":true,"byline":)" + byline_json + "}}";
}

std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(PdfOptions, ReadingAndValidationAnswerTheirTexts) {
    struct Case {
        std::string args;
        std::string expected;
    };
    // An array gives the fields by position: size, margin, pages, then the two byline fields,
    // which may be left out. So two elements are too few, three to five pass and six are too many.
    // An unknown key such as "theme" is ignored in an object. Where two things are wrong, the row
    // pins the order of checks: "a4" with "Normal" answers the margin error, and a lone margin
    // reports the missing size before the missing pages. The last row shows that the byline length
    // is checked even when the mode is "none".
    const std::vector<Case> cases = {
        {R"({"options":{"size":"A4","margin":"normal","pages":true}})", "ok"},
        {R"({"options":{"pages":false,"margin":"compact","size":"Phone","bylineMode":"custom","byline":"me","theme":"x"}})", "ok"},
        {R"({"options":["Letter","compact",false]})", "ok"},
        {R"({"options":["Letter","compact",false,"none","x"]})", "ok"},
        {R"({"options":["Letter","compact"]})", kPrefix + "invalid length 2, expected struct PdfOptions with 5 elements"},
        {R"({"options":["Letter","compact",false,"none","x",1]})", kPrefix + "invalid length 6, expected fewer elements in array"},
        {R"({"options":"A4"})", kPrefix + "invalid type: string \"A4\", expected struct PdfOptions"},
        {R"({"other":1})", kPrefix + "command prepare_pdf missing required key options"},
        {R"({"options":{"size":"A4","pages":true}})", kPrefix + "missing field `margin`"},
        {R"({"options":{"margin":"normal"}})", kPrefix + "missing field `size`"},
        {R"({"options":{"size":"A4","margin":"normal"}})", kPrefix + "missing field `pages`"},
        {R"({"options":{"size":"A4","margin":"normal","pages":"1"}})", kPrefix + "invalid type: string \"1\", expected a boolean"},
        {R"({"options":{"size":"A4","margin":"normal","pages":true,"bylineMode":null}})", kPrefix + "invalid type: null, expected a string"},
        {R"({"options":{"size":5,"margin":"normal","pages":true}})", kPrefix + "invalid type: integer `5`, expected a string"},
        {R"({"options":{"size":"a4","margin":"Normal","pages":true}})", "Invalid PDF margins"},
        {R"({"options":{"size":"A4","margin":"normal","pages":true,"bylineMode":"Quorvale"}})", "Invalid PDF signature"},
        {R"({"options":{"size":"A4","margin":"normal","pages":true,"bylineMode":" custom"}})", "Invalid PDF signature"},
        {R"({"options":{"size":"a4","margin":"normal","pages":true}})", "Invalid PDF page size"},
        {R"({"options":{"size":"A3","margin":"normal","pages":true}})", "Invalid PDF page size"},
        {R"({"options":{"size":"","margin":"compact","pages":true}})", "Invalid PDF page size"},
        // The signature: 40 scalar values whatever their bytes, each printable.
        {with_byline("\"" + repeat("字", 40) + "\""), "ok"},
        {with_byline("\"" + repeat("字", 41) + "\""), "Invalid PDF signature"},
        {with_byline("\"" + repeat("😀", 40) + "\""), "ok"},
        {with_byline("\"" + repeat("😀", 41) + "\""), "Invalid PDF signature"},
        {with_byline(R"("a\tb")"), "Invalid PDF signature"},
        {with_byline(R"("a\nb")"), "Invalid PDF signature"},
        {with_byline(R"("a\u001fb")"), "Invalid PDF signature"},
        {with_byline(R"("a\u007fb")"), "Invalid PDF signature"},
        {with_byline(R"("a\u0085b")"), "Invalid PDF signature"},
        {with_byline(R"("a\u009fb")"), "Invalid PDF signature"},
        {with_byline(R"("a\u00a0b ")"), "ok"},
        {R"({"options":{"size":"A4","margin":"normal","pages":true,"bylineMode":"none","byline":")" + repeat("x", 41) + "\"}}",
         "Invalid PDF signature"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.args), c.expected) << c.args;
}

TEST(PdfOptions, SerializingWritesEveryFieldAsHeld) {
    // Initialised by position: size, margin, pages, bylineMode, byline.
    const PdfOptions options{"Square", "compact", true, "", ""};
    // Empty strings are written out as "" and their keys are not dropped.
    EXPECT_EQ(quorvale::serialize_pdf_options(options),
              (framework::Json{{"size", "Square"}, {"margin", "compact"}, {"pages", true}, {"bylineMode", ""}, {"byline", ""}}));
    // The serialized fields are wrapped under "options" because the reader looks that key up in
    // the whole argument object.
    const auto back = quorvale::deserialize_pdf_options(
        framework::Json{{"options", quorvale::serialize_pdf_options(options)}}, "options", "prepare_pdf");
    EXPECT_EQ(back.size, "Square");
    EXPECT_TRUE(back.pages);
}

TEST(PdfGeometry, SheetsAndMarginsOfEverySize) {
    struct Case {
        const char* size;
        const char* margin;
        double width_in, height_in;
        double top, side, bottom;
    };
    // The widths and heights are millimetres divided by 25.4: A4 is 210 by 297 mm, so 210 / 25.4
    // gives 8.2677 and 297 / 25.4 gives 11.6929. Phone has the same margins under "normal" and
    // "compact", so both rows expect 14, 9 and 14.
    const Case cases[] = {
        {"A4", "normal", 8.267716535433072, 11.692913385826772, 22, 18, 20},
        {"A4", "compact", 8.267716535433072, 11.692913385826772, 16, 12, 16},
        {"A5", "normal", 5.826771653543307, 8.267716535433072, 22, 18, 20},
        {"Letter", "compact", 8.5, 11.0, 16, 12, 16},
        {"Square", "normal", 8.267716535433072, 8.267716535433072, 22, 18, 20},
        {"Wide16x9", "normal", 11.692913385826772, 6.5748031496063, 22, 18, 20},
        {"Tall9x16", "compact", 6.5748031496063, 11.692913385826772, 16, 12, 16},
        {"Phone", "normal", 4.0625, 20.833334645669293, 14, 9, 14},
        {"Phone", "compact", 4.0625, 20.833334645669293, 14, 9, 14},
    };
    for (const Case& c : cases) {
        const auto g = quorvale::resolve_pdf_options(PdfOptions{c.size, c.margin, false, "", ""});
        // The inch values come from a division, so they are compared with a tolerance of a few
        // units in the last place; the margins are whole numbers and must match exactly.
        EXPECT_DOUBLE_EQ(g.width_in, c.width_in) << c.size;
        EXPECT_DOUBLE_EQ(g.height_in, c.height_in) << c.size;
        EXPECT_EQ(g.margins.top_mm, c.top) << c.size << " " << c.margin;
        EXPECT_EQ(g.margins.side_mm, c.side) << c.size << " " << c.margin;
        EXPECT_EQ(g.margins.bottom_mm, c.bottom) << c.size << " " << c.margin;
    }
}

}  // namespace
