/*
 * Checks, repairs and decodes raw bytes into UTF-8 text. `utf8_sequence` judges one sequence at a
 * time and serves both the strict check, which stops at the first error, and the lossy copy, which
 * replaces errors and goes on. `decode_document_text` picks the decoding from the byte order mark:
 * UTF-16 is converted unit by unit, the rest must already be UTF-8. Both ways end in the same test
 * for NUL bytes.
 */
#include "lib/documents/text.hpp"

#include <cstdint>
#include <cstring>

#include "framework/command.hpp"

namespace quorvale {
namespace {

// Length of the valid UTF-8 sequence at p, or 0 when it is invalid; `skip`
// then holds the length of its maximal invalid prefix (at least 1).
std::size_t utf8_sequence(const unsigned char* p, std::size_t left, std::size_t& skip) {
    unsigned char c = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        // Narrowing the second byte is enough to shut out bad values: E0 80 would be overlong, ED
        // A0 a surrogate, F0 80 overlong and F4 90 past U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        skip = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < need && i < left; ++i) {
        unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    }
    if (i == need) return need;
    // For E2 82 41 the loop stops at 41, so `skip` is 2 and 41 is read afresh as a letter. A
    // sequence cut off by the end of the text is counted the same way.
    skip = i;
    return 0;
}

// Index of the first byte that may start a non-ASCII sequence.
std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
    // Holds the top bit of each byte in a word, so one AND tests eight bytes whatever the byte
    // order. The words are filled with memcpy because `p` may be unaligned.
    constexpr std::uint64_t high = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        // A hit only says that one of these 32 bytes is not ASCII; the narrower loops below then
        // find which.
        if ((w[0] | w[1] | w[2] | w[3]) & high) break;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & high) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// Writes one code point at `out` and answers the position after it.
char* put_utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// `n` must be even, as `unit` reads two bytes at a time; the caller checks this and has removed
// the byte order mark.
std::string utf16_to_utf8(const unsigned char* p, std::size_t n, bool little_endian) {
    // A unit gives at most three bytes, a surrogate pair (two units) four.
    std::string out(n / 2 * 3, '\0');
    char* o = out.data();
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return little_endian ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]);
    };
    for (std::size_t i = 0; i < n; i += 2) {
        std::uint32_t u = unit(i);
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= n) throw framework::CommandError("invalid utf-16: lone surrogate found");
            std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) throw framework::CommandError("invalid utf-16: lone surrogate found");
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
            // over `low` keeps it from being read again as a lone surrogate.
            o = put_utf8(o, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            throw framework::CommandError("invalid utf-16: lone surrogate found");
        } else {
            o = put_utf8(o, u);
        }
    }
    // The buffer was sized for the worst case, so it is cut to what was written.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        // Runs of ASCII are skipped in bulk, and only the byte that ends one is judged as a
        // sequence.
        i += ascii_prefix(p + i, n - i);
        if (i == n) break;
        std::size_t skip = 0;
        std::size_t len = utf8_sequence(p + i, n - i, skip);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    std::string out;
    // A replaced byte can grow to three, so this is only a first estimate and the string may still
    // grow.
    out.reserve(n + 8);
    while (i < n) {
        std::size_t skip = 0;
        std::size_t len = utf8_sequence(p + i, n - i, skip);
        if (len) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += skip;
        }
    }
    return out;
}

std::string decode_document_text(std::string bytes) {
    // The limit applies to the raw bytes, before any conversion; UTF-16 text can come out half as
    // large again.
    if (bytes.size() > kMaxDocumentBytes) throw framework::CommandError("File exceeds 32 MiB");
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string text;
    if (bytes.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        if (bytes.size() % 2 != 0) throw framework::CommandError("Invalid UTF-16 document");
        text = utf16_to_utf8(p + 2, bytes.size() - 2, p[0] == 0xFF);
    } else {
        // A file holding nothing but this mark becomes an empty document, not an error.
        if (bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) bytes.erase(0, 3);
        if (!is_valid_utf8(bytes)) throw framework::CommandError("Document must use UTF-8 or UTF-16 with BOM");
        if (bytes.empty()) return {};
        text = std::move(bytes);
    }
    // Tested after decoding, since UTF-16 holds a zero byte for each ASCII character. UTF-16 text
    // without a mark can pass as UTF-8 and is then stopped here by those same zeros.
    if (std::memchr(text.data(), '\0', text.size())) throw framework::CommandError("Not a text document");
    return text;
}

}  // namespace quorvale
