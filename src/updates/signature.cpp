/*
 * Checks a package against a detached minisign signature and a public key, each given as the
 * base64 of its whole text file. verify_update_signature decodes both, compares key ids, verifies
 * the package and then verifies the trusted comment with the second, global signature. Only after
 * that is the version read from the comment, which is mere text until its signature holds. A
 * failed check throws SignatureError; a plain return means that all requested checks passed.
 */
#include "updates/signature.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "updates/version.hpp"

namespace quorvale {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// sodium_init may be called again: it returns 1 when the library is already set up, and only a
// negative result is a failure.
void ensure_sodium() {
    if (sodium_init() < 0) throw SignatureError("libsodium could not start");
}

std::vector<unsigned char> base64_decode(std::string_view text, const char* what) {
    // Four characters carry three bytes, and the extra 3 cover an incomplete last group: 10
    // characters reserve 2 * 3 + 3 = 9 bytes.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Line breaks are skipped. Because `end` is passed, libsodium reports where it stopped instead
    // of failing on leftover characters, so the comparison with the end of the text is what
    // refuses them.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        throw SignatureError(std::string(what) + " is not base64");
    out.resize(length);
    return out;
}

// The lines are views into `text`, so its buffer must outlive them. "a\nb\n" gives two lines, not
// three; blank lines in between are kept, so that positions stay meaningful.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view as_text(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> key_id;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

PublicKey read_public_key(std::string_view pubkey_base64) {
    const auto file = base64_decode(pubkey_base64, "the public key");
    const auto lines = lines_of(as_text(file));
    // A comment line, then the key line.
    if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) throw SignatureError("malformed public key");
    const auto raw = base64_decode(lines[1], "the public key line");
    // The layout is 2 algorithm bytes, 8 of key id and 32 of key, 42 in all. The size is tested
    // first, which makes the reads and copies below stay in range.
    if (raw.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw[0] != 'E' || raw[1] != 'd')
        throw SignatureError("malformed public key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw.data() + 2, kKeyIdBytes);
    std::memcpy(key.key.data(), raw.data() + 2 + kKeyIdBytes, key.key.size());
    return key;
}

// The first tab-separated field that begins "version:".
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    // In "timestamp:1\tversion:1.2.3" the second field matches and gives "1.2.3", the text after
    // the 8 characters of "version:". An empty version is still returned as found.
    for (;;) {
        std::size_t tab = trusted_comment.find('\t');
        std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with("version:")) return field.substr(8);
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

bool versions_match(std::string_view signed_text, std::string_view expected) {
    auto a = ReleaseVersion::parse(strip_leading_v(signed_text));
    auto b = ReleaseVersion::parse(strip_leading_v(expected));
    // Build metadata counts here, unlike in semantic version precedence: 1.0.0+a and 1.0.0+b do
    // not match. If either text does not parse, the two must be identical.
    if (a && b) return a->major == b->major && a->minor == b->minor && a->patch == b->patch && a->pre == b->pre &&
                       a->build == b->build;
    return signed_text == expected;
}

}  // namespace

void verify_update_signature(std::string_view package, std::string_view signature_base64,
                             std::string_view pubkey_base64, std::optional<std::string_view> expected_version) {
    ensure_sodium();
    const PublicKey key = read_public_key(pubkey_base64);

    // Must stay alive to the end of the function, since `lines` and the trusted comment are views
    // into it.
    const auto file = base64_decode(signature_base64, "the signature");
    const auto lines = lines_of(as_text(file));
    // The lines are the untrusted comment, the signature, the trusted comment and the global
    // signature, in that order.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        throw SignatureError("malformed signature");
    const auto raw = base64_decode(lines[1], "the signature line");
    if (raw.size() != 2 + kKeyIdBytes + crypto_sign_BYTES) throw SignatureError("malformed signature");
    // "ED" signs the BLAKE2b hash of the package, "Ed" the package bytes themselves.
    const bool prehashed = raw[0] == 'E' && raw[1] == 'D';
    if (!prehashed && !(raw[0] == 'E' && raw[1] == 'd')) throw SignatureError("unknown signature algorithm");
    // Gives a clearer error for a wrong key; the proof is the signature check below.
    if (std::memcmp(raw.data() + 2, key.key_id.data(), kKeyIdBytes) != 0)
        throw SignatureError("the signature was made with another key");
    const unsigned char* signature = raw.data() + 2 + kKeyIdBytes;

    const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
    int verified;
    if (prehashed) {
        // The hash has to be the full 64 bytes: BLAKE2b mixes the output length into its result,
        // so a shorter one would be a different hash.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
        crypto_generichash(hash.data(), hash.size(), bytes, package.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature, bytes, package.size(), key.key.data());
    }
    if (verified != 0) throw SignatureError("the package does not match its signature");

    const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
    const auto global = base64_decode(lines[3], "the global signature");
    if (global.size() != crypto_sign_BYTES) throw SignatureError("malformed global signature");
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix. This ties the comment to this package, so one copied from another signature file
    // fails.
    std::vector<unsigned char> signed_part(signature, signature + crypto_sign_BYTES);
    signed_part.insert(signed_part.end(), trusted_comment.begin(), trusted_comment.end());
    if (crypto_sign_verify_detached(global.data(), signed_part.data(), signed_part.size(), key.key.data()) != 0)
        throw SignatureError("the trusted comment does not match its signature");

    // Without an expected version the comment has been verified, but its content is not looked at.
    if (!expected_version) return;
    auto version = signed_version(trusted_comment);
    if (!version)
        throw SignatureError(
            "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
            "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
    if (!versions_match(*version, *expected_version))
        throw SignatureError("the package was signed for another version");
}

}  // namespace quorvale
