/*
 * Extends a content-security policy so that the inline scripts in the HTML assets may run. Script
 * bodies are cut out of each HTML text, hashed, and the hashes added as sources to the script-src
 * directive. Tags are found by text search, not by parsing HTML, and the hash must cover exactly
 * the bytes between the tags.
 */
#include "lib/content_policy.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace quorvale {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Whether an opening tag's attribute text names a src attribute.
bool has_src(std::string_view attributes) {
    const std::string text = lower(attributes);
    // A match counts only as a whole attribute name with a value: `src = "a.js"` passes,
    // `data-src=` fails on the character before it and `srcset=` on the one after. The search goes
    // on after a failed match, as a real src may follow.
    for (size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
        const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
        size_t next = at + 3;
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        if (starts && next < text.size() && text[next] == '=') return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> out;
    // Tags are matched in the lowercase copy, but bodies are cut from `html`, because the hash
    // depends on case. Lowercasing byte by byte keeps the length, so offsets fit both.
    const std::string text = lower(html);
    size_t at = 0;
    while ((at = text.find("<script", at)) != std::string::npos) {
        const size_t name_end = at + 7;
        // Skips longer tag names such as `<scripts>`; 7 is the length of `<script`.
        if (name_end < text.size() && !std::isspace(static_cast<unsigned char>(text[name_end])) &&
            text[name_end] != '>') {
            at = name_end;
            continue;
        }
        const size_t open_end = text.find('>', name_end);
        // An unfinished tag or a missing end tag stops the scan; the scripts found so far are
        // kept.
        if (open_end == std::string::npos) break;
        const size_t close = text.find("</script", open_end + 1);
        if (close == std::string::npos) break;
        if (!has_src(html.substr(name_end, open_end - name_end))) {
            out.emplace_back(html.substr(open_end + 1, close - open_end - 1));
        }
        at = close + 8;
    }
    return out;
}

std::string script_hash(std::string_view script) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    // The length includes the terminating zero: 32 digest bytes give 44 base64 characters, so 45
    // in all. That zero lets `encoded` be appended as a C string below.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + encoded + "'";
}

std::string content_security_policy(std::string_view policy, const framework::AssetSet& assets) {
    // A set, so that a script shared by several pages is listed once and the order does not depend
    // on the order of the entries.
    std::set<std::string> hashes;
    for (const auto& entry : assets.entries()) {
        if (!ends_with(lower(entry.path), ".html")) continue;
        if (auto text = framework::AssetSet::read(entry)) {
            for (const auto& script : inline_scripts(*text)) hashes.insert(script_hash(script));
        }
    }
    std::string out(policy);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    if (hashes.empty()) return out;
    std::string added;
    for (const auto& hash : hashes) added += " " + hash;
    const size_t directive = out.find("script-src");
    // A script-src directive takes the place of default-src for scripts, so a new one has to name
    // 'self' or the page's own script files would be blocked.
    if (directive == std::string::npos) return out + "; script-src 'self'" + added;
    const size_t end = out.find(';', directive);
    // The hashes go in before the directive's semicolon, or at the end if it is the last one:
    // `script-src 'self'; img-src *` becomes `script-src 'self' 'sha256-...'; img-src *`.
    out.insert(end == std::string::npos ? out.size() : end, added);
    return out;
}

}  // namespace quorvale
