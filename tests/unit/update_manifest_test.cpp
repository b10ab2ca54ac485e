/*
 * Fixes how an update is chosen: the order of versions, the platform keys to look up, the verdict
 * on a manifest, and the package kind told from its first bytes. Most tests are tables. For
 * manifests, judge runs evaluate_manifest with a fixed running version and key list and turns its
 * three results (an exception, nothing newer, an update) into an Outcome that a table row can
 * state.
 */
#include "updates/manifest.hpp"

#include <gtest/gtest.h>

#include "updates/package_kind.hpp"
#include "updates/version.hpp"

using quorvale::compare;
using quorvale::evaluate_manifest;
using quorvale::Json;
using quorvale::ManifestError;
using quorvale::platform_keys;
using quorvale::ReleaseVersion;

namespace {

// A text that does not parse marks the test as failed and continues with a default version,
// because a gtest ASSERT cannot be used in a function that returns a value.
ReleaseVersion version(const char* text) {
    auto parsed = ReleaseVersion::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(ReleaseVersion{});
}

TEST(ReleaseVersionOrder, FollowsSemanticVersionPrecedence) {
    // Each is below the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+build.1", "1.0.0+build.2",
                               "1.0.1", "1.1.0", "1.10.0", "2.0.0", "18446744073709551615.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        // Each pair is compared both ways round, so a compare that always gave the same sign would
        // fail.
        EXPECT_LT(compare(version(ascending[i]), version(ascending[i + 1])), 0);
        EXPECT_GT(compare(version(ascending[i + 1]), version(ascending[i])), 0);
    }
    EXPECT_EQ(compare(version("1.2.3-rc.1+b"), version("1.2.3-rc.1+b")), 0);
}

TEST(ReleaseVersionOrder, ReadsOnlyStrictVersions) {
    // Leading zeros are refused in the three numbers and in a numeric pre-release part. The last
    // text is one above the unsigned 64-bit maximum and must be refused, not wrapped round to 0. A
    // leading v is refused as well, so it has to be stripped before parsing.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                            "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3", "-1.2.3", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(ReleaseVersion::parse(bad)) << '"' << bad << '"';
    }
    // Build metadata may have leading zeros, and a hyphen may stand inside a part; the text must
    // come back unchanged.
    EXPECT_EQ(version("1.2.3-0.rc-1+001.x").to_string(), "1.2.3-0.rc-1+001.x");
    // Every leading v goes, not just the first.
    EXPECT_EQ(quorvale::strip_leading_v("vv1.3.0"), "1.3.0");
}

TEST(PlatformKeys, TryTheInstallerKindFirst) {
    // The order matters: a package for the installer kind is preferred to the general one. An
    // unknown kind adds no key of its own.
    EXPECT_EQ(platform_keys("linux", "x86_64", "deb"), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(platform_keys("linux", "aarch64", "appimage"),
              (std::vector<std::string>{"linux-aarch64-appimage", "linux-aarch64"}));
    EXPECT_EQ(platform_keys("linux", "x86_64", "unknown"), (std::vector<std::string>{"linux-x86_64"}));
#if defined(__x86_64__)
    // The processor is part of the key, so these values hold on x86-64 only.
    EXPECT_EQ(quorvale::this_platform_keys(), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
#endif
}

// In order of preference, as platform_keys gives them for the deb kind.
const std::vector<std::string> kKeys = {"linux-x86_64-deb", "linux-x86_64"};

// The name ends up in the url, so the url of an outcome shows which entry was chosen: entry("deb")
// leads to an address ending in /deb.
Json entry(const char* name) { return Json{{"url", std::string("https://example.test/") + name}, {"signature", name}}; }

struct Outcome {
    // Keeps a refused manifest apart from one with nothing newer, as both leave the version empty.
    bool fails;
    std::string version;  // empty: nothing newer
    std::string url;
};

Outcome judge(const std::string& body) {
    try {
        // Runs as 1.2.2, so 1.2.3-beta.1 is an update while 1.2.2-beta.1 is older than what is
        // installed.
        auto found = evaluate_manifest(body, version("1.2.2"), kKeys);
        // No result is a valid answer, so it is not counted as a failure.
        if (!found) return {false, "", ""};
        return {false, found->version, found->download_url};
    } catch (const ManifestError&) {
        return {true, "", ""};
    }
}

TEST(UpdateManifest, DecidesFromVersionAndPlatforms) {
    // Both Linux entries match kKeys, so a row that expects /deb also checks the preference for
    // the installer kind.
    const Json platforms{{"linux-x86_64", entry("plain")}, {"linux-x86_64-deb", entry("deb")},
                         {"windows-x86_64", entry("win")}};
    const Json top{{"url", "https://example.test/top"}, {"signature", "top"}};
    // Writes the fields out as text, so every row goes through the parser as a downloaded body
    // would.
    auto manifest = [&](Json fields) {
        Json out = fields;
        return out.dump();
    };
    struct Case {
        const char* name;
        // Raw text, so that the last rows can hold bodies that are not JSON objects.
        std::string body;
        Outcome expected;
    };
    // Form is judged before newness: 1.0.0 without a signature fails although it is older. Once
    // platforms is present, the top-level package is ignored, and one malformed entry, even for
    // another system, refuses the whole manifest. Null reads as absent, which is harmless for
    // notes but fails for a signature that is needed. Dates must exist and carry a zone: 2025 is
    // no leap year, so its 29 February is refused.
    const Case cases[] = {
        {"leading v is dropped", manifest({{"version", "v1.3.0"}, {"platforms", platforms}}),
         {false, "1.3.0", "https://example.test/deb"}},
        {"same version is nothing newer", manifest({{"version", "1.2.2"}, {"platforms", platforms}}), {false, "", ""}},
        {"older version is nothing newer", manifest({{"version", "1.2.1"}, {"platforms", platforms}}), {false, "", ""}},
        {"pre-release of the running version", manifest({{"version", "1.2.2-beta.1"}, {"platforms", platforms}}),
         {false, "", ""}},
        {"pre-release of the next version", manifest({{"version", "1.2.3-beta.1"}, {"platforms", platforms}}),
         {false, "1.2.3-beta.1", "https://example.test/deb"}},
        {"name stands for version", manifest({{"name", "1.3.0"}, {"platforms", platforms}}),
         {false, "1.3.0", "https://example.test/deb"}},
        {"only the processor key", manifest({{"version", "1.3.0"}, {"platforms", {{"linux-x86_64", entry("plain")}}}}),
         {false, "1.3.0", "https://example.test/plain"}},
        {"no key for this platform, top-level ignored",
         manifest({{"version", "1.3.0"}, {"platforms", {{"windows-x86_64", entry("win")}}}, {"url", "https://x.test/"},
                   {"signature", "s"}}),
         {true, "", ""}},
        {"top-level package without platforms", manifest({{"version", "1.3.0"}, {"url", top["url"]}, {"signature", "top"}}),
         {false, "1.3.0", "https://example.test/top"}},
        {"null platforms reads as absent",
         manifest({{"version", "1.3.0"}, {"platforms", nullptr}, {"url", top["url"]}, {"signature", "top"}}),
         {false, "1.3.0", "https://example.test/top"}},
        {"no platforms and no signature", manifest({{"version", "1.3.0"}, {"url", top["url"]}}), {true, "", ""}},
        {"malformed even when not newer", manifest({{"version", "1.0.0"}, {"url", top["url"]}}), {true, "", ""}},
        {"signature null is absent", manifest({{"version", "1.3.0"}, {"url", top["url"]}, {"signature", nullptr}}),
         {true, "", ""}},
        {"relative url", manifest({{"version", "1.3.0"}, {"url", "/pkg.deb"}, {"signature", "s"}}), {true, "", ""}},
        {"an entry without signature", manifest({{"version", "1.3.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://x.test/"}}}}}}),
         {true, "", ""}},
        {"a malformed entry of another platform",
         manifest({{"version", "1.3.0"}, {"platforms", {{"linux-x86_64", entry("plain")}, {"darwin-aarch64", 5}}}}),
         {true, "", ""}},
        {"platforms is a list", manifest({{"version", "1.3.0"}, {"platforms", Json::array()}}), {true, "", ""}},
        {"version is a number", manifest({{"version", 130}, {"platforms", platforms}}), {true, "", ""}},
        {"version is not semantic", manifest({{"version", "1.3"}, {"platforms", platforms}}), {true, "", ""}},
        {"no version", manifest({{"platforms", platforms}}), {true, "", ""}},
        {"notes of another type", manifest({{"version", "1.3.0"}, {"notes", 5}, {"platforms", platforms}}),
         {true, "", ""}},
        {"notes null", manifest({{"version", "1.3.0"}, {"notes", nullptr}, {"platforms", platforms}}),
         {false, "1.3.0", "https://example.test/deb"}},
        {"RFC 3339 date", manifest({{"version", "1.3.0"}, {"pub_date", "2026-02-28T23:59:60.5+05:30"}, {"platforms", platforms}}),
         {false, "1.3.0", "https://example.test/deb"}},
        {"date without zone", manifest({{"version", "1.3.0"}, {"pub_date", "2026-02-28T10:00:00"}, {"platforms", platforms}}),
         {true, "", ""}},
        {"29 February of a common year", manifest({{"version", "1.3.0"}, {"pub_date", "2025-02-29T10:00:00Z"}, {"platforms", platforms}}),
         {true, "", ""}},
        {"date of another type", manifest({{"version", "1.3.0"}, {"pub_date", 5}, {"platforms", platforms}}),
         {true, "", ""}},
        {"other keys are ignored", manifest({{"version", "1.3.0"}, {"extra", {1, 2}}, {"platforms", platforms}}),
         {false, "1.3.0", "https://example.test/deb"}},
        {"not JSON", "{\"version\": \"1.3.0\",", {true, "", ""}},
        {"not an object", "[\"1.3.0\"]", {true, "", ""}},
        {"empty body", "", {true, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = judge(c.body);
        // The fields are compared one by one, so a failure names the part that differs.
        EXPECT_EQ(got.fails, c.expected.fails);
        EXPECT_EQ(got.version, c.expected.version);
        EXPECT_EQ(got.url, c.expected.url);
    }
}

TEST(UpdateManifest, RefusesAManifestPastOneMebibyte) {
    Json body{{"version", "1.3.0"}, {"url", "https://example.test/p"}, {"signature", "s"}, {"notes", ""}};
    // The size with empty notes. The letter n needs no escaping, so each one adds exactly one byte
    // to the text.
    const std::size_t frame = body.dump().size();
    body["notes"] = std::string(quorvale::kManifestLimit - frame, 'n');
    // Confirms the arithmetic first; otherwise the two checks below might not sit on either side
    // of the limit.
    ASSERT_EQ(body.dump().size(), quorvale::kManifestLimit);
    // The limit is inclusive: a body of exactly this size is accepted, and one more byte is
    // refused.
    EXPECT_NO_THROW(quorvale::parse_manifest(body.dump()));
    body["notes"] = std::string(quorvale::kManifestLimit - frame + 1, 'n');
    EXPECT_THROW(quorvale::parse_manifest(body.dump()), ManifestError);
}

TEST(PackageKind, IsToldByTheFirstBytes) {
    using quorvale::PackageKind;
    using namespace std::string_literals;
    // The s suffix keeps the zero byte that a plain C string would lose, so the MZ sample is four
    // bytes long. The ELF text is split because E is a hexadecimal digit and would be read as part
    // of the escape. The archive mark without its newline is not enough for Deb, and of the PK
    // marks only three count as Zip.
    const std::pair<std::string, PackageKind> cases[] = {
        {"!<arch>\ndebian-binary"s, PackageKind::Deb},
        {"!<arch>"s, PackageKind::Unknown},
        {"MZ\x90\0"s, PackageKind::WindowsExe},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest"s, PackageKind::WindowsMsi},
        {"PK\x03\x04"s, PackageKind::Zip},
        {"PK\x05\x06"s, PackageKind::Zip},
        {"PK\x07\x08"s, PackageKind::Zip},
        {"PK\x01\x02"s, PackageKind::Unknown},
        {"\x7F" "ELF"s, PackageKind::Unknown},
        {""s, PackageKind::Unknown},
    };
    for (const auto& [bytes, kind] : cases) EXPECT_EQ(quorvale::package_kind(bytes), kind) << bytes;
}

}  // namespace
