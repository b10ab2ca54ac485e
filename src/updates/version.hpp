// Release versions in semantic-version order (pre-release and build parts
// included), as the update check and the signed-version rule compare them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

struct ReleaseVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // identifiers after "-"
    std::vector<std::string> build;  // identifiers after "+"

    // Strict MAJOR.MINOR.PATCH[-pre][+build]: no leading zeros in numbers,
    // identifiers of [0-9A-Za-z-] only, none empty.
    static std::optional<ReleaseVersion> parse(std::string_view text);
    std::string to_string() const;
};

// Major, minor and patch numerically; a release above its pre-releases;
// identifiers one by one (numbers numerically and below words, words in
// ASCII order, a longer list above its prefix); build metadata last.
int compare(const ReleaseVersion& a, const ReleaseVersion& b);

// "vv1.2.3" -> "1.2.3".
std::string_view strip_leading_v(std::string_view text);

}  // namespace quorvale
