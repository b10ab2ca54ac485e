/*
 * Feeds raw byte strings to decode_document_text and checks the text or the error that comes back.
 * Each table row goes through decode_outcome, which turns a CommandError into plain text, so one
 * loop can compare both results. Two more tests pin the size limit at its exact boundary and the
 * way utf8_lossy replaces bad bytes.
 */
#include <gtest/gtest.h>

#include "framework/command.hpp"
#include "lib/documents/text.hpp"

using quorvale::decode_document_text;

namespace {

struct DecodeCase {
    const char* label;
    std::string bytes;
    std::string text;   // expected text when `error` is empty
    std::string error;  // expected failure
};

// Takes ints, so a byte such as 0xFF needs no cast in a row, and keeps zero bytes, which would end
// a C string.
std::string s(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// "Hé中😀" in each encoding.
const std::string kText = "H\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
// The emoji lies above U+FFFF, so UTF-16 stores U+1F600 as the surrogate pair D83D DE00; low byte
// first, that is 3D D8 00 DE.
const std::string kLe = s({0xFF, 0xFE, 'H', 0, 0xE9, 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE});
const std::string kBe = s({0xFE, 0xFF, 0, 'H', 0, 0xE9, 0x4E, 0x2D, 0xD8, 0x3D, 0xDE, 0x00});

// Leaves `error` as it was on success, so the caller passes in an empty string to tell success
// from failure.
std::string decode_outcome(const std::string& bytes, std::string& error) {
    try {
        return decode_document_text(bytes);
    } catch (const framework::CommandError& e) {
        error = e.what();
        return {};
    }
}

TEST(DocumentText, DecodesByteSequencesOrNamesTheirFault) {
    const std::string invalid_utf8 = "Document must use UTF-8 or UTF-16 with BOM";
    const std::string lone = "invalid utf-16: lone surrogate found";
    // Rows with zero bytes in a literal give std::string an explicit length, because building it
    // from a bare literal stops at the first zero. The odd-length row adds one byte to the 12 of
    // kLe, which leaves half a code unit.
    const std::vector<DecodeCase> cases = {
        {"empty", "", "", ""},
        {"only UTF-8 mark", s({0xEF, 0xBB, 0xBF}), "", ""},
        {"only UTF-16LE mark", s({0xFF, 0xFE}), "", ""},
        {"only UTF-16BE mark", s({0xFE, 0xFF}), "", ""},
        {"UTF-8 without mark", kText, kText, ""},
        {"UTF-8 mark dropped", s({0xEF, 0xBB, 0xBF}) + kText, kText, ""},
        {"UTF-16LE", kLe, kText, ""},
        {"UTF-16BE", kBe, kText, ""},
        {"line endings and inner mark kept", "a\r\nb\xEF\xBB\xBF\tc", "a\r\nb\xEF\xBB\xBF\tc", ""},
        {"UTF-16 odd length", kLe + "x", "", "Invalid UTF-16 document"},
        {"UTF-16 high surrogate at end", s({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8}), "", lone},
        {"UTF-16 high surrogate before a letter", s({0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}), "", lone},
        {"UTF-16 low surrogate alone", s({0xFE, 0xFF, 0xDE, 0x00}), "", lone},
        {"UTF-16 with U+0000", s({0xFF, 0xFE, 'a', 0, 0, 0}), "", "Not a text document"},
        {"UTF-8 with a zero byte", std::string("a\0b", 3), "", "Not a text document"},
        {"UTF-16LE without mark", std::string("#\0 \0H\0", 6), "", "Not a text document"},
        {"Latin-1", "caf\xE9", "", invalid_utf8},
        {"bad continuation", s({'a', 0xC3, 0x28}), "", invalid_utf8},
        {"overlong", s({0xC0, 0xAF}), "", invalid_utf8},
        {"encoded surrogate", s({0xED, 0xA0, 0x80}), "", invalid_utf8},
        {"beyond U+10FFFF", s({0xF4, 0x90, 0x80, 0x80}), "", invalid_utf8},
        {"cut at the end", "abcdefgh" + s({0xE4, 0xB8}), "", invalid_utf8},
        {"mark then invalid", s({0xEF, 0xBB, 0xBF, 0xFF}), "", invalid_utf8},
    };
    for (const auto& c : cases) {
        std::string error;
        std::string text = decode_outcome(c.bytes, error);
        EXPECT_EQ(error, c.error) << c.label;
        EXPECT_EQ(text, c.text) << c.label;
    }
}

TEST(DocumentText, SizeLimitIsThirtyTwoMebibytes) {
    std::string error;
    // Exactly the limit is still accepted; one byte more is refused below.
    EXPECT_EQ(decode_outcome(std::string(quorvale::kMaxDocumentBytes, 'a'), error).size(),
              quorvale::kMaxDocumentBytes);
    EXPECT_EQ(error, "");
    decode_outcome(std::string(quorvale::kMaxDocumentBytes + 1, 'a'), error);
    EXPECT_EQ(error, "File exceeds 32 MiB");
}

TEST(DocumentText, LossyConversionReplacesEachInvalidRun) {
    EXPECT_EQ(quorvale::utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
    // The literal is split after \xFF because b is a hex digit and would be read as part of the
    // escape. The expected EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(quorvale::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A cut three-byte sequence is one replacement, not two.
    EXPECT_EQ(quorvale::utf8_lossy("a\xE4\xB8" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
