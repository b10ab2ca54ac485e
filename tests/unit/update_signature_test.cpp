/*
 * Signs a small package with minisign keys made for the test and checks which signatures
 * verify_update_signature accepts and what it says when it refuses the rest. The key helper
 * produces the text of a signature file, two local helpers damage a single line of that text, and
 * base64 wraps the result, because both the signature file and the public key are passed in as
 * base64. A call that returns counts as acceptance; a refusal is a SignatureError, matched by a
 * fragment of its message.
 */
#include "updates/signature.hpp"

#include <gtest/gtest.h>

#include "minisign_tool.hpp"

using quorvale::SignatureError;
using quorvale::verify_update_signature;
using testing_support::base64;
using testing_support::MinisignKey;

namespace {

// Starts like a Debian package: the ar magic line, then a debian-binary member whose declared size
// of 4 matches the bytes of "2.0\n".
const std::string kPackage = std::string("!<arch>\n") + "debian-binary   0           0     0     100644  4         `\n2.0\n";

// Replaces the line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        // On a last line without a newline, end is npos; substr then clamps the huge count to the
        // rest of the text and the step below ends the loop. A final newline adds no empty line,
        // since start then equals the size.
        std::size_t end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end == std::string::npos ? file.size() : end + 1;
    }
    // at() throws for a line that does not exist, so a damaged fixture cannot pass as an unchanged
    // one.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Flips one bit of the base64 line `index` after decoding, at byte `at`.
std::string with_flipped_byte(const std::string& file, int index, std::size_t at) {
    std::size_t start = 0;
    // Skips one newline per preceding line, so the file must have more than `index` lines: a
    // failed find gives npos, and adding 1 wraps back to 0.
    for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
    const std::string line = file.substr(start, file.find('\n', start) - start);
    // Base64 turns four characters into three bytes, so the encoded length is always enough room;
    // the resize below cuts the buffer to what was decoded.
    std::vector<unsigned char> raw(line.size());
    std::size_t length = 0;
    sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    raw.resize(length);
    raw.at(at) ^= 0x01;
    return with_line(file, index, base64(std::string(raw.begin(), raw.end())));
}

TEST(UpdateSignature, AcceptsOnlyAnUntouchedPackageSignedForItsVersion) {
    MinisignKey key, other;
    ASSERT_TRUE(key.ok() && other.ok()) << "minisign could not make keys";
    const std::string good = key.sign(kPackage, "timestamp:1700000000\tversion:1.3.0");
    ASSERT_FALSE(good.empty());
    const std::string pubkey = key.pubkey_base64();

    struct Case {
        const char* name;
        std::string package;
        std::string signature_base64;
        std::string pubkey;
        // A leading v in the signed version is ignored, so vv1.3.0 matches 1.3.0, but pre-release
        // and build parts count: 1.3.0+b2 is refused where 1.3.0+b1 is expected.
        std::string version;
        const char* failure;  // nullptr: accepted
    };
    const Case cases[] = {
        {"good signature", kPackage, base64(good), pubkey, "1.3.0", nullptr},
        {"leading v on both sides", kPackage, base64(key.sign(kPackage, "version:vv1.3.0")), pubkey, "1.3.0",
         nullptr},
        {"legacy non-prehashed signature", kPackage,
         base64(key.sign(kPackage, "version:1.3.0", /*legacy=*/true)), pubkey, "1.3.0", nullptr},
        {"only the first version field counts", kPackage,
         base64(key.sign(kPackage, "file:x\tversion:1.3.0\tversion:9.9.9")), pubkey, "1.3.0", nullptr},
        {"not a semantic version compares as text", kPackage, base64(key.sign(kPackage, "version:nightly-7")),
         pubkey, "nightly-7", nullptr},
        {"tampered package", kPackage + "x", base64(good), pubkey, "1.3.0", "does not match its signature"},
        {"tampered trusted comment", kPackage,
         base64(with_line(good, 2, "trusted comment: timestamp:1700000000\tversion:1.4.0")), pubkey, "1.4.0",
         "trusted comment does not match"},
        {"tampered global signature", kPackage, base64(with_flipped_byte(good, 3, 10)), pubkey, "1.3.0",
         "trusted comment does not match"},
        {"signed by another key", kPackage, base64(other.sign(kPackage, "version:1.3.0")), pubkey, "1.3.0",
         "another key"},
        {"tampered signature", kPackage,
         base64(with_flipped_byte(good, 1, 20)), pubkey, "1.3.0", "does not match its signature"},
        {"wrong key id", kPackage, base64(with_flipped_byte(good, 1, 3)), pubkey, "1.3.0", "another key"},
        {"unknown algorithm", kPackage, base64(with_flipped_byte(good, 1, 1)), pubkey, "1.3.0",
         "unknown signature algorithm"},
        {"signed for another version", kPackage, base64(key.sign(kPackage, "version:1.2.9")), pubkey, "1.3.0",
         "another version"},
        {"pre-release differs", kPackage, base64(key.sign(kPackage, "version:1.3.0-beta.1")), pubkey, "1.3.0",
         "another version"},
        {"build metadata differs", kPackage, base64(key.sign(kPackage, "version:1.3.0+b2")), pubkey, "1.3.0+b1",
         "another version"},
        {"no version field", kPackage, base64(key.sign(kPackage, "timestamp:1700000000\tfile:x")), pubkey, "1.3.0",
         "does not specify the version"},
        {"signature is not base64", kPackage, "not base64 at all!", pubkey, "1.3.0", "not base64"},
        {"signature line is not base64", kPackage, base64(with_line(good, 1, "R!!!")), pubkey, "1.3.0",
         "not base64"},
        {"signature file cut short", kPackage, base64(good.substr(0, good.find("trusted"))), pubkey, "1.3.0",
         "malformed signature"},
        {"public key is not base64", kPackage, base64(good), "%%%", "1.3.0", "not base64"},
        {"public key without its key line", kPackage, base64(good), base64("untrusted comment: x\n"), "1.3.0",
         "malformed public key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            verify_update_signature(c.package, c.signature_base64, c.pubkey, c.version);
            EXPECT_EQ(c.failure, nullptr) << "accepted";
        } catch (const SignatureError& error) {
            // Must stop the test here, since searching for a null fragment in the next line would
            // be undefined behaviour.
            ASSERT_NE(c.failure, nullptr) << "refused: " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.failure), std::string::npos) << error.what();
        }
    }
}

TEST(UpdateSignature, WithoutTheSignedVersionRuleAnyTrustedCommentPasses) {
    MinisignKey key;
    ASSERT_TRUE(key.ok());
    const std::string signature = base64(key.sign(kPackage, "timestamp:1700000000"));
    // With std::nullopt the comment needs no version field; the same kind of comment is refused in
    // the table above, where a version is given. The package bytes are still checked, as the next
    // call shows.
    EXPECT_NO_THROW(verify_update_signature(kPackage, signature, key.pubkey_base64(), std::nullopt));
    EXPECT_THROW(verify_update_signature(kPackage + "x", signature, key.pubkey_base64(), std::nullopt),
                 SignatureError);
}

TEST(UpdateSignature, TheShippedPublicKeyIsAMinisignKey) {
    // Any signature refused for its key id shows the key itself was read.
    MinisignKey key;
    ASSERT_TRUE(key.ok());
    // The whole file is encoded, comment line included, which is the form the verifier expects for
    // a public key.
    const std::string shipped = base64(testing_support::read_file(QUORVALE_SOURCE_DIR "/config/update-key.pub"));
    try {
        verify_update_signature(kPackage, base64(key.sign(kPackage, "version:1.3.0")), shipped, "1.3.0");
        FAIL() << "accepted a signature of a test key";
    } catch (const SignatureError& error) {
        // A key that could not be parsed would give "not base64" or "malformed public key"
        // instead, so this fragment separates the two outcomes.
        EXPECT_NE(std::string(error.what()).find("another key"), std::string::npos) << error.what();
    }
}

}  // namespace
