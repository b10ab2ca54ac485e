/*
 * Byte-wise lowercasing, hex digits and percent decoding, plus system error messages;
 * percent_decode gets its digit values from hex_value.
 */
#include "framework/text.hpp"

#include <cctype>
#include <cstring>

namespace framework {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The explicit range keeps the result independent of the locale, unlike std::tolower.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a trailing "%2" is refused before anything is
        // read past the end.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'; values above 127 become raw bytes, with no
        // UTF-8 check.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be `buffer`.
    std::string text = strerror_r(code, buffer, sizeof buffer);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace framework
