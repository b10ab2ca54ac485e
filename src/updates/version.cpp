/*
 * Parses, prints and orders release versions. Parsing cuts the build part off first, then the
 * pre-release part, and requires exactly three numbers in what is left; a violation in one of them
 * yields nullopt, not a partial version. Comparison goes from the numbers to the pre-release to
 * the build part and stops at the first difference.
 */
#include "updates/version.hpp"

#include <charconv>

namespace quorvale {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint64_t> number(std::string_view text) {
    // A lone 0 passes, 01 does not. from_chars reports values beyond 64 bits, so
    // 18446744073709551616 is refused and not wrapped.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps empty parts, so 1..2 gives 1, an empty part and 2, and the callers' checks refuse it. The
// views point into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool identifier_chars(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// pre_release turns on the leading-zero rule: rc.01 is refused as a pre-release but accepted as
// build metadata. 0a passes as either, since it is not all digits.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
    std::vector<std::string> out;
    for (std::string_view part : split(text, '.')) {
        if (!identifier_chars(part)) return std::nullopt;
        // A numeric pre-release identifier has no leading zero.
        if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
    }
    return out;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool a_num = all_digits(a[i]), b_num = all_digits(b[i]);
        if (a_num && b_num) {
            // Compare digit strings without overflow: longer is larger (no leading zeros
            // in pre-releases; build metadata may have them, so strip first).
            std::string_view x = a[i], y = b[i];
            while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
            // For rc.2 against rc.10 the first parts are equal, then 2 has one digit and 10 has
            // two, so rc.2 is lower; plain text order would put 10 first.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (a_num != b_num) {
            return a_num ? -1 : 1;
        } else if (int c = a[i].compare(b[i])) {
            return c < 0 ? -1 : 1;
        }
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
    ReleaseVersion version;
    // The plus must be looked for first, because build metadata may contain hyphens: in 1.2.3+a-b
    // the dash belongs to the build part and starts no pre-release.
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        version.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string ReleaseVersion::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    auto append = [&](char lead, const std::vector<std::string>& parts) {
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? lead : '.') + parts[i];
    };
    append('-', pre);
    append('+', build);
    return text;
}

int compare(const ReleaseVersion& a, const ReleaseVersion& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // An empty list ranks lowest in compare_identifiers, so a release has to be handled here:
    // 1.0.0 against 1.0.0-rc.1 gives 1.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_identifiers(a.pre, b.pre)) return c;
    // Build metadata counts here, unlike in semantic-version precedence: 1.0.0+1 is above 1.0.0,
    // while +007 and +7 compare equal although their texts differ.
    return compare_identifiers(a.build, b.build);
}

std::string_view strip_leading_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

}  // namespace quorvale
