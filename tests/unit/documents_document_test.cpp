/*
 * Checks how a document record is read from a command's JSON arguments, validated and written
 * back. Reading and validating are separate steps: deserialize_document refuses wrong types,
 * missing fields and numbers out of range with a detailed argument error, while validate_document
 * judges the values of a record already read and has one fixed sentence for every fault. Most
 * cases start from a small valid object and change one field, so a failure points to that field.
 */
#include <gtest/gtest.h>

#include "documents_fake_app.hpp"
#include "lib/documents/document.hpp"

using documents_test::error_of;
using framework::Json;
using quorvale::Document;

namespace {

// Holds the seven fields the object form must have; reading, tone and path are left out because
// they may be absent.
Json base() {
    return Json{{"id", "doc-1-lx2a"}, {"name", "a.md"}, {"content", "# A"}, {"lang", "en"},
                {"theme", "light"}, {"font", "serif"}, {"size", 16}};
}
// Takes the object by value, so each call changes a copy and calls can be nested to set several
// fields.
Json with(Json object, const std::string& key, Json value) {
    object[key] = std::move(value);
    return object;
}
Json without(Json object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) object.erase(key);
    return object;
}

std::string read_error(const Json& value) {
    return error_of([&] { quorvale::deserialize_document(Json{{"document", value}}, "document", "open_float"); });
}

TEST(DocumentRecord, ReadsTheObjectForm) {
    // Two keys the record does not know, ephemeral and anchor, are added to show that they are
    // ignored and do not fail the read.
    Document d = quorvale::deserialize_document(
        Json{{"document", with(with(base(), "ephemeral", true), "anchor", {{"line", 3}})}}, "document", "open_float");
    EXPECT_EQ(d.id, "doc-1-lx2a");
    EXPECT_EQ(d.size, 16);
    // Optional fields that are absent read as empty strings.
    EXPECT_EQ(d.reading, "");
    EXPECT_EQ(d.tone, "");
    EXPECT_EQ(d.path, "");
    EXPECT_NO_THROW(quorvale::validate_document(d));
}

TEST(DocumentRecord, ReadFailuresCarryTheArgumentError) {
    const std::string prefix = "invalid args `document` for command `open_float`: ";
    struct Case {
        Json value;
        std::string reason;
    };
    // An empty reason means the read succeeds. Size must be a JSON integer from 0 to 255: 256 is
    // out of range, and 16.0 is refused for its type although its value is whole. With font and
    // size both gone, only font is named. The array form takes values by position: nine are enough
    // because the tenth may be left off, eight are too few and eleven too many.
    const std::vector<Case> cases = {
        {with(base(), "size", 0), ""},
        {with(base(), "size", 255), ""},
        {with(base(), "size", 256), "invalid value: integer `256`, expected u8"},
        {with(base(), "size", -1), "invalid value: integer `-1`, expected u8"},
        {with(base(), "size", 16.5), "invalid type: floating point `16.5`, expected u8"},
        {with(base(), "size", Json::parse("16.0")), "invalid type: floating point `16.0`, expected u8"},
        {with(base(), "size", Json::parse("1.6e1")), "invalid type: floating point `16.0`, expected u8"},
        {with(base(), "size", "16"), "invalid type: string \"16\", expected u8"},
        {with(base(), "path", nullptr), "invalid type: null, expected a string"},
        {with(base(), "reading", 3), "invalid type: integer `3`, expected a string"},
        {Json::object(), "missing field `id`"},
        {without(base(), {"font", "size"}), "missing field `font`"},
        {without(base(), {"theme"}), "missing field `theme`"},
        {"text", "invalid type: string \"text\", expected struct Document"},
        {nullptr, "invalid type: null, expected struct Document"},
        {Json::array({"i", "n", "c", "en", "light", "", "", "serif", 16}), ""},
        {Json::array({"i", "n", "c", "en", "light", "", "", "serif"}),
         "invalid length 8, expected struct Document with 10 elements"},
        {Json::array({"i", "n", "c"}), "invalid length 3, expected struct Document with 10 elements"},
        {Json::array({"i", "n", "c", "en", "light", "", "", "serif", 16, "/p", "x"}),
         "invalid length 11, expected fewer elements in array"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error(c.value), c.reason.empty() ? "no error" : prefix + c.reason) << c.value.dump();
    // An absent argument gets a different reason from a null one, and the command's name comes
    // from the third parameter.
    EXPECT_EQ(error_of([] { quorvale::deserialize_document(Json::object(), "document", "prepare_pdf"); }),
              "invalid args `document` for command `prepare_pdf`: command prepare_pdf missing required key document");
}

TEST(DocumentRecord, CheckRefusesEveryFaultWithOneSentence) {
    // Only the validation runs inside error_of. A record that failed to read would throw out of
    // the lambda and fail the test, so it cannot pass for a validation refusal.
    auto checked = [](const Json& value) {
        Document d = quorvale::deserialize_document(Json{{"document", value}}, "document", "open_float");
        return error_of([&] { quorvale::validate_document(d); });
    };
    // 400 characters of three bytes make 1,200 bytes. That is over the name limit of 1,024 only if
    // bytes are counted, so the case below shows that they are.
    std::string chinese_400;
    for (int i = 0; i < 400; ++i) chinese_400 += "\xE4\xB8\xAD";
    struct Case {
        Json value;
        bool valid;
    };
    // The pairs mark the edges: an id of 96 bytes passes and 97 fails, a name of 1,024 passes and
    // 1,025 fails, content of exactly 32 MiB passes and one byte more fails. An id may not be
    // empty, but a name may. Reading and tone must match a known word in exact letter case, while
    // lang and font take unknown text.
    const std::vector<Case> cases = {
        {with(base(), "id", std::string(96, 'a')), true},
        {with(base(), "id", std::string(97, 'a')), false},
        {with(base(), "id", ""), false},
        {with(base(), "id", "doc_1"), false},
        {with(base(), "id", "doc.1"), false},
        {with(base(), "id", "doc 1"), false},
        {with(base(), "id", "d\xC3\xA9"), false},
        {with(base(), "name", std::string(1024, 'n')), true},
        {with(base(), "name", std::string(1025, 'n')), false},
        {with(base(), "name", chinese_400), false},
        {with(base(), "name", ""), true},
        {with(base(), "content", std::string(32u << 20, 'c')), true},
        {with(base(), "content", std::string((32u << 20) + 1, 'c')), false},
        {with(base(), "reading", "screenplay"), true},
        {with(base(), "reading", "Grid"), false},
        {with(base(), "reading", "fancy"), false},
        {with(base(), "tone", "paper"), true},
        {with(base(), "tone", "Cool"), false},
        {with(with(base(), "lang", "??"), "font", "anything"), true},
    };
    for (const auto& c : cases) {
        // Cut to 120 bytes so that a failing content case does not print 32 MiB.
        std::string shown = c.value.dump().substr(0, 120);
        EXPECT_EQ(checked(c.value), c.valid ? "no error" : "Invalid document") << shown;
    }
}

TEST(DocumentRecord, WritesWhatItReads) {
    // All ten fields are set, because the writer also puts out the optional ones; base() alone
    // would not compare equal.
    Json full = with(with(with(base(), "reading", "academic"), "tone", "cool"), "path", "/home/a.md");
    Document d = quorvale::deserialize_document(Json{{"document", full}}, "document", "open_float");
    Json written = quorvale::serialize_document(d);
    EXPECT_EQ(written, full);
    // Size has to stay an integer, as the reader refuses 16.0.
    EXPECT_TRUE(written["size"].is_number_integer());
    // The 11 characters are `{"content":`. Keys come out in alphabetical order, not in the order
    // base() lists them.
    EXPECT_EQ(written.dump().substr(0, 11), "{\"content\":");
    Json sparse = quorvale::serialize_document(
        quorvale::deserialize_document(Json{{"document", base()}}, "document", "open_float"));
    EXPECT_EQ(sparse["reading"], "");
    EXPECT_EQ(sparse["path"], "");
}

}  // namespace
