// Argument readers and their failure texts, which reach the page verbatim.
#include <gtest/gtest.h>

#include "framework/command.hpp"

using framework::CommandError;
using framework::Invocation;
using framework::Json;

namespace {

// Leaves the window label and the responder unset; tests that need them fill them in afterwards.
Invocation call(const std::string& name, Json args) {
    Invocation invocation;
    invocation.name = name;
    invocation.args = std::move(args);
    return invocation;
}

// Catches only CommandError, so an exception of another type escapes and fails the test. A reader
// that succeeds yields "(no failure)", which matches none of the expected messages.
template <class F>
std::string failure_of(F&& read) {
    try {
        read();
    } catch (const CommandError& error) {
        return error.what();
    }
    return "(no failure)";
}

}  // namespace

TEST(ArgumentReaders, AbsentKeyNamesKeyAndCommandTwice) {
    auto invocation = call("set_window_edge", Json::object());
    EXPECT_EQ(failure_of([&] { invocation.arg_string("color"); }),
              "invalid args `color` for command `set_window_edge`: command set_window_edge missing required key color");
}

TEST(ArgumentReaders, WrongTypesAreDescribedLikeTheJsonReader) {
    struct Case {
        Json value;
        std::string found;
    };
    // Numbers keep their JSON kind: 2.0 is still a floating point and is printed with its ".0",
    // while 1e20 is printed without a plus sign. Arrays and objects are named by kind alone,
    // without their contents.
    const Case cases[] = {
        {5, "integer `5`"},
        {-3, "integer `-3`"},
        {1.5, "floating point `1.5`"},
        {2.0, "floating point `2.0`"},
        {1e20, "floating point `1e20`"},
        {true, "boolean `true`"},
        {nullptr, "null"},
        {Json::array({1}), "sequence"},
        {Json::object({{"a", 1}}), "map"},
    };
    for (const auto& c : cases) {
        auto invocation = call("set_window_edge", Json{{"color", c.value}});
        EXPECT_EQ(failure_of([&] { invocation.arg_string("color"); }),
                  "invalid args `color` for command `set_window_edge`: invalid type: " + c.found + ", expected a string")
            << c.value.dump();
    }
}

TEST(ArgumentReaders, StringsAreQuotedWithEscapes) {
    EXPECT_EQ(framework::describe_json_type("x"), "string \"x\"");
    // The quote, the backslash and the newline are all escaped, so the described value stays on
    // one line of the message.
    EXPECT_EQ(framework::describe_json_type("a\"b\\c\n"), "string \"a\\\"b\\\\c\\n\"");
}

TEST(ArgumentReaders, EachReaderNamesWhatItWanted) {
    auto invocation = call("watch_files", Json{{"on", "yes"}, {"paths", "a.md"}, {"list", Json::array({"a", 2})}});
    EXPECT_EQ(failure_of([&] { invocation.arg_bool("on"); }),
              "invalid args `on` for command `watch_files`: invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(failure_of([&] { invocation.arg_string_list("paths"); }),
              "invalid args `paths` for command `watch_files`: invalid type: string \"a.md\", expected a sequence");
    // The list itself has the right type, so the failure describes the offending element, integer
    // 2, while the key named is still that of the whole list.
    EXPECT_EQ(failure_of([&] { invocation.arg_string_list("list"); }),
              "invalid args `list` for command `watch_files`: invalid type: integer `2`, expected a string");
}

TEST(ArgumentReaders, ReadGoodValuesAndIgnoreExtraKeys) {
    auto invocation = call("c", Json{{"s", "text"}, {"b", false}, {"l", Json::array({"x", "y"})}, {"n", nullptr},
                                     {"extra", 1}});
    EXPECT_EQ(invocation.arg_string("s"), "text");
    EXPECT_FALSE(invocation.arg_bool("b"));
    EXPECT_EQ(invocation.arg_string_list("l"), (std::vector<std::string>{"x", "y"}));
    // A key that is present with null is not a missing key: arg_value hands the null back instead
    // of failing.
    EXPECT_TRUE(invocation.arg_value("n").is_null());
    EXPECT_EQ(invocation.arg_optional_string("s"), "text");
    // The optional reader treats null and an absent key alike, as nullopt. It is lenient only
    // there: a present value of the wrong type, the boolean below, still fails with the usual
    // message.
    EXPECT_EQ(invocation.arg_optional_string("n"), std::nullopt);
    EXPECT_EQ(invocation.arg_optional_string("missing"), std::nullopt);
    EXPECT_EQ(failure_of([&] { invocation.arg_optional_string("b"); }),
              "invalid args `b` for command `c`: invalid type: boolean `false`, expected a string");
}

TEST(CallingWindow, MissingWindowFailsWithTheFrameworkText) {
    auto invocation = call("reveal_main", Json::object());
    EXPECT_EQ(failure_of([&] { invocation.window(); }), "current webview is not a WebviewWindow");
    // The label is looked up at each call, so the invocation that just failed succeeds once it has
    // one.
    invocation.window_label = "float-1";
    EXPECT_EQ(invocation.window(), "float-1");
}

TEST(AnswerWith, AnswersOnceWithValueOrErrorText) {
    std::vector<std::pair<bool, std::string>> sent;
    framework::Blobs blobs;
    // Each call makes a fresh invocation with its own responder, while all of them append to the
    // same two lists. The indexes into sent below therefore follow the order of the answer_with
    // calls.
    auto make = [&] {
        Invocation invocation = call("c", Json::object());
        invocation.responder = std::make_shared<framework::Responder>([&](bool ok, std::string payload, framework::Blobs b) {
            sent.emplace_back(ok, std::move(payload));
            blobs.insert(blobs.end(), b.begin(), b.end());
        });
        return invocation;
    };
    auto ok = make();
    framework::answer_with(ok, [] { return Json{{"enabled", true}}; });
    ok.responder->reject("late");  // dropped: already answered
    auto reader = make();
    // The reader's CommandError is thrown inside the callback, and answer_with turns it into a
    // rejection carrying the same text.
    framework::answer_with(reader, [&]() -> Json { return reader.arg_string("path"); });
    auto other = make();
    // Ordinary exceptions are turned into rejections too, with what() as the whole payload.
    framework::answer_with(other, []() -> Json { throw std::runtime_error("disk full"); });
    auto bad_text = make();
    // The byte 0xff is not valid UTF-8. The call is still answered as a success, with U+FFFD in
    // its place, rather than failing while the JSON is written.
    framework::answer_with(bad_text, [] { return Json(std::string("a\xff")); });
    // Binary members of an answered object leave the text and go beside it.
    auto bytes = make();
    framework::answer_with(bytes, [] {
        return Json{{"id", "7"}, {"bytes", Json::binary({37, 0, 255})}};
    });
    // Five invocations give five answers; the late reject would have made a sixth and shifted the
    // indexes. The assertion stops the test before an index could run past the end.
    ASSERT_EQ(sent.size(), 5u);
    // The binary member is gone from the text altogether, with no null or placeholder left behind.
    // Its member name travels as the key of the blob, which lets the two be matched again.
    EXPECT_EQ(sent[4], std::make_pair(true, std::string(R"({"id":"7"})")));
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].key, "bytes");
    EXPECT_EQ(blobs[0].bytes, (std::vector<std::uint8_t>{37, 0, 255}));
    EXPECT_EQ(sent[0], std::make_pair(true, std::string(R"({"enabled":true})")));
    EXPECT_EQ(sent[1], std::make_pair(false, std::string("invalid args `path` for command `c`: command c missing required key path")));
    EXPECT_EQ(sent[2], std::make_pair(false, std::string("disk full")));
    EXPECT_EQ(sent[3], std::make_pair(true, std::string("\"a\xef\xbf\xbd\"")));
}
