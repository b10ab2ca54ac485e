/*
 * Parses a version of exactly three dot-separated numbers and prints it back in the same form.
 */
#include "framework/config.hpp"

#include <limits>

namespace framework {

namespace {

// One numeric identifier: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_number(const std::string& text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 gives
        // exactly the uint64 maximum and passes; for a digit 6 the bound drops to
        // 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const std::string& text) {
    const size_t first = text.find('.');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = text.find('.', first + 1);
    if (second == std::string::npos) return std::nullopt;
    auto major = parse_number(text.substr(0, first));
    auto minor = parse_number(text.substr(first + 1, second - first - 1));
    auto patch = parse_number(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    return SemVer{*major, *minor, *patch};
}

std::string SemVer::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace framework
