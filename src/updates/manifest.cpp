/*
 * Turns the body of a release manifest into a decision: no update, or the address and signature of
 * one package. parse_manifest checks the whole document and fills either `platforms` or `package`,
 * not both. evaluate_manifest builds on that, compares versions and then takes the first of the
 * caller's keys that the manifest lists. Content that breaks a rule is reported as a
 * ManifestError.
 */
#include "updates/manifest.hpp"

#include <nlohmann/json.hpp>

#ifndef QUORVALE_INSTALLER_KIND
// Used when the build defines no kind of its own. A kind that platform_keys does not list leaves
// only the general key.
#define QUORVALE_INSTALLER_KIND "deb"
#endif

namespace quorvale {

namespace {

// Reads an optional text: absent or null is nothing, another type fails.
std::optional<std::string> optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ManifestError(std::string("`") + key + "` is not a text");
    return it->get<std::string>();
}

// A null value counts as missing, because optional_text makes no difference between the two.
std::string required_text(const Json& object, const char* key) {
    auto value = optional_text(object, key);
    if (!value) throw ManifestError(std::string("`") + key + "` is missing");
    return *value;
}

// The range is checked before a character is read, so a text that is too short gives false.
bool digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Does no checking itself: digits must have accepted the same range first.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// RFC 3339 date-time: 2024-05-01T12:30:00(.123)?(Z|+02:00).
bool is_rfc3339(std::string_view text) {
    // The shortest valid form, such as "2024-05-01T12:30:00Z", has 20 characters. The size test
    // stands before the single-character reads, which makes every index up to 19 valid from here
    // on.
    if (!digits(text, 0, 4) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2) || text[7] != '-' ||
        !digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2) || text[13] != ':' ||
        !digits(text, 14, 2) || text[16] != ':' || !digits(text, 17, 2))
        return false;
    const int year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes the table. February counts as 29 days there,
    // and the leap test below takes the 29th away in other years: 2024 and 2000 keep it, 1900 does
    // not.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    // A second of 60 is let through for leap seconds.
    if (number_at(text, 11, 2) > 23 || number_at(text, 14, 2) > 59 || number_at(text, 17, 2) > 60) return false;
    std::size_t at = 19;
    // A fraction needs at least one digit: ".123Z" moves `at` from 19 to 23, while ".Z" is
    // refused. If the text ends after the digits, the zone is empty and fails below.
    if (text[at] == '.') {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 1) return false;
        at = end;
    }
    std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
           digits(zone, 4, 2) && number_at(zone, 1, 2) <= 23 && number_at(zone, 4, 2) <= 59;
}

// scheme ":" rest, with a scheme of a letter then letters, digits, "+", "-", ".".
bool is_absolute_url(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    // Refuses spaces and control characters. Without the cast, bytes from 0x80 up would be
    // negative where char is signed and be refused as well.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20) return false;
    return true;
}

// Serves both layouts: one value under `platforms`, or the whole document with `url` and
// `signature` at the top. `where` only names the place in the error text.
PackageEntry package_entry(const Json& object, const std::string& where) {
    if (!object.is_object()) throw ManifestError(where + " is not an object");
    PackageEntry entry{required_text(object, "url"), required_text(object, "signature")};
    if (!is_absolute_url(entry.url)) throw ManifestError(where + " has no absolute `url`");
    return entry;
}

}  // namespace

UpdateManifest parse_manifest(std::string_view body) {
    if (body.size() > kManifestLimit) throw ManifestError("the manifest is too large");
    Json document;
    try {
        // The library's own exceptions are turned into ManifestError, so callers need to handle
        // one type for a bad manifest.
        document = Json::parse(body);
    } catch (const Json::exception& error) {
        throw ManifestError(std::string("the manifest is not JSON: ") + error.what());
    }
    if (!document.is_object()) throw ManifestError("the manifest is not an object");

    UpdateManifest manifest;
    auto version_text = optional_text(document, "version");
    // `name` stands in when `version` is absent or null. A `version` of another type has already
    // thrown and does not fall back.
    if (!version_text) version_text = optional_text(document, "name");
    if (!version_text) throw ManifestError("`version` is missing");
    auto version = ReleaseVersion::parse(strip_leading_v(*version_text));
    if (!version) throw ManifestError("`version` is not a semantic version");
    manifest.version = std::move(*version);

    manifest.notes = optional_text(document, "notes");
    manifest.pub_date = optional_text(document, "pub_date");
    if (manifest.pub_date && !is_rfc3339(*manifest.pub_date)) throw ManifestError("`pub_date` is not RFC 3339");

    auto platforms = document.find("platforms");
    // An empty object still counts as platforms: the map is set but holds nothing, and top-level
    // `url` and `signature` are ignored.
    if (platforms != document.end() && !platforms->is_null()) {
        if (!platforms->is_object()) throw ManifestError("`platforms` is not an object");
        manifest.platforms.emplace();
        // Each entry is checked, so a malformed one for another platform fails the whole manifest.
        for (const auto& [key, value] : platforms->items())
            manifest.platforms->emplace(key, package_entry(value, "platform " + key));
    } else {
        manifest.package = package_entry(document, "the manifest");
    }
    return manifest;
}

// For linux, x86_64 and deb the result is "linux-x86_64-deb", then "linux-x86_64". The specific
// key must come first, since evaluate_manifest stops at the first match.
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view installer_kind) {
    const std::string base = std::string(os) + "-" + std::string(arch);
    static constexpr std::string_view kKinds[] = {"nsis", "msi", "deb", "rpm", "appimage"};
    std::vector<std::string> keys;
    for (std::string_view kind : kKinds)
        if (kind == installer_kind) keys.push_back(base + "-" + std::string(kind));
    keys.push_back(base);
    return keys;
}

const std::vector<std::string>& this_platform_keys() {
#if defined(__aarch64__)
    static const std::vector<std::string> keys = platform_keys("linux", "aarch64", QUORVALE_INSTALLER_KIND);
#else
    static const std::vector<std::string> keys = platform_keys("linux", "x86_64", QUORVALE_INSTALLER_KIND);
#endif
    return keys;
}

std::optional<FoundUpdate> evaluate_manifest(std::string_view body, const ReleaseVersion& running,
                                             const std::vector<std::string>& keys) {
    UpdateManifest manifest = parse_manifest(body);
    // An equal or older version ends here, before the package lookup, so a release without a
    // package for this platform is an error only when it is newer.
    if (compare(manifest.version, running) <= 0) return std::nullopt;

    // Points into the local manifest; the strings are copied into the result before it goes away.
    const PackageEntry* chosen = nullptr;
    if (manifest.platforms) {
        for (const std::string& key : keys) {
            auto it = manifest.platforms->find(key);
            if (it != manifest.platforms->end()) {
                chosen = &it->second;
                break;
            }
        }
        if (!chosen) throw ManifestError("no package for this platform");
    } else {
        // parse_manifest always sets `package` when it leaves `platforms` unset, so this
        // dereference holds.
        chosen = &*manifest.package;
    }
    return FoundUpdate{manifest.version.to_string(), chosen->url, chosen->signature};
}

}  // namespace quorvale
