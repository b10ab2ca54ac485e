// The page's clipboard read: which pages may read, and what they get.
#include <gtest/gtest.h>

#include <string>

#include "framework/clipboard.hpp"
#include "lib/documents/text.hpp"

using framework::Json;
using framework::Responder;

namespace {

// The defaults read as a refusal with no text, so a responder that was never called cannot pass
// for a successful answer.
struct Answer {
    bool ok = false;
    std::string payload;
};

// The callback writes into a local by reference, so the answer has to arrive before
// answer_clipboard_text returns; a later one would not be seen here. Blobs are ignored.
Answer answer_for(const char* text) {
    Answer answer;
    Responder responder([&](bool ok, std::string payload, framework::Blobs) { answer = {ok, std::move(payload)}; });
    framework::answer_clipboard_text(responder, text);
    return answer;
}

}  // namespace

TEST(ClipboardRead, OnlyTheBridgeMessageAsksForIt) {
    EXPECT_TRUE(framework::is_clipboard_read(Json{{"clipboard", "read_text"}}));
    EXPECT_TRUE(framework::is_clipboard_read(Json{{"clipboard", "read_text"}, {"extra", 1}}));
    // Key and value must both match exactly: another letter case, a non-string value, or
    // "clipboard" standing as a value under another key is not a read request. Extra members, as
    // above, do no harm.
    for (const Json& other : {Json::object(), Json{{"clipboard", "READ_TEXT"}}, Json{{"clipboard", "write_text"}},
                              Json{{"clipboard", true}}, Json{{"cmd", "clipboard"}}, Json{{"ready", true}}}) {
        EXPECT_FALSE(framework::is_clipboard_read(other)) << other.dump();
    }
}

TEST(ClipboardRead, OnlyAViewShowingItsEntryDocumentMayRead) {
    const std::string entry = "quorvale://localhost/index.html";
    struct Case {
        std::string view;
        std::string entry;
        bool allowed;
    };
    // Only the fragment is disregarded in the comparison; a query makes it another document. The
    // rest must be equal in full, so neither a shorter nor a longer address passes. Equality is
    // not enough either: two empty strings match and are still refused.
    const Case cases[] = {
        {entry, entry, true},
        {entry + "#section-2", entry, true},
        {entry + "?x=1", entry, false},
        {"quorvale://localhost/docs/guide.html", entry, false},
        {"quorvale://localhost/index.htm", entry, false},
        {"quorvale://localhost/index.html.evil", entry, false},
        {"about:blank", entry, false},
        {"about:srcdoc", entry, false},
        {"https://example.org/index.html", entry, false},
        {"", entry, false},  // nothing loaded yet
        {"", "", false},      // a view without an entry document
        {entry, "", false},
    };
    for (const auto& c : cases) {
        const std::string refusal = framework::clipboard_read_refusal(c.view, c.entry);
        // An empty refusal text means the read is allowed.
        EXPECT_EQ(refusal, c.allowed ? "" : framework::kClipboardRefused) << c.view << " / " << c.entry;
    }
}

TEST(ClipboardRead, AnswersTheTextAsJsonWithinTheDocumentLimit) {
    struct Case {
        const char* text;
        std::string json;
    };
    // A null text is a successful answer holding an empty JSON string. In the last case both the
    // stray 0xFF and the cut-off 0xC3 become U+FFFD; its literals are split because "b" would
    // otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {nullptr, "\"\""},  // the clipboard holds no text
        {"", "\"\""},
        {"# Title\n\n\"quoted\" \\ text", R"("# Title\n\n\"quoted\" \\ text")"},
        {"\xE6\x96\x87\xE5\xAD\x97", "\"\xE6\x96\x87\xE5\xAD\x97\""},
        {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},  // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) {
        const Answer answer = answer_for(c.text);
        EXPECT_TRUE(answer.ok) << answer.payload;
        EXPECT_EQ(answer.payload, c.json);
    }

    // Both limits must move together, so that text the clipboard hands over also fits in a
    // document.
    EXPECT_EQ(framework::kClipboardTextLimit, quorvale::kMaxDocumentBytes);
    const std::string at_limit(framework::kClipboardTextLimit, 'a');
    const Answer fits = answer_for(at_limit.c_str());
    EXPECT_TRUE(fits.ok);
    // The limit applies to the raw text, not to the JSON: the two added quotes take the payload
    // past it and the answer still succeeds. The letter "a" needs no escaping, so nothing else is
    // added.
    EXPECT_EQ(fits.payload.size(), at_limit.size() + 2);
    // One byte more turns the answer into a rejection with the fixed text; the clipboard text is
    // not cut to fit.
    const std::string over = at_limit + "a";
    const Answer refused = answer_for(over.c_str());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.payload, framework::kClipboardTooLarge);
}
