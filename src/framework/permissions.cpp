/*
 * Decides whether a window may run a command and whether an address or a file path lies in a
 * scope. One wildcard matcher serves all of these: commands are looked up by key and then matched
 * by window label, addresses are matched whole, and paths are split so that the matcher sees one
 * component at a time. In both scopes the deny list is read before the allow list, and input that
 * matches nothing is refused. The functions keep no state between calls.
 */
#include "framework/permissions.hpp"

#include <optional>

namespace framework {

namespace fs = std::filesystem;

// Remembers just the latest '*': on a mismatch that star takes one more character and matching
// restarts behind it. With "a*bc" and "abbc" the star first takes nothing, fails at the second b,
// then takes one b and matches.
bool glob_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // The star is tested before equality, so a literal '*' in the text can't use it up as an
        // ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string check_permission(const Permissions& permissions, std::string_view key, std::string_view window_label,
                             bool local_page) {
    auto it = permissions.grants.find(std::string(key));
    if (it != permissions.grants.end()) {
        for (const PermissionGrant& grant : it->second) {
            // A grant counts for one kind of page: a local grant doesn't cover a non-local page,
            // nor the reverse.
            if (grant.local != local_page) continue;
            for (const auto& pattern : grant.windows) {
                if (glob_match(pattern, window_label)) return {};
            }
            for (const auto& pattern : grant.webviews) {
                if (glob_match(pattern, window_label)) return {};
            }
        }
    }
    return "Command " + std::string(key) + " not allowed by ACL";
}

namespace {

// An entry is either a bare string or an object holding the string under `key`; other shapes give
// nothing.
std::optional<std::string> entry_text(const nlohmann::json& entry, const char* key) {
    if (entry.is_string()) return entry.get<std::string>();
    if (entry.is_object()) {
        auto it = entry.find(key);
        if (it != entry.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

bool url_in_scope(const Scope& scope, std::string_view url) {
    for (const auto& entry : scope.deny) {
        if (auto pattern = entry_text(entry, "url"); pattern && glob_match(*pattern, url)) return false;
    }
    for (const auto& entry : scope.allow) {
        if (auto pattern = entry_text(entry, "url"); pattern && glob_match(*pattern, url)) return true;
    }
    return false;
}

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Empty pieces are dropped, so "/a//b/" and "/a/b" give the same components.
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The pattern with its variable replaced, or nothing when the variable is
// unknown or its folder is not known on this system.
std::optional<std::string> resolve_pattern(const std::string& pattern, const AppFolders& folders) {
    if (pattern.empty() || pattern[0] != '$') {
        if (!pattern.empty() && pattern[0] == '/') return pattern;
        return std::nullopt;
    }
    const size_t end = pattern.find('/');
    const std::string name = pattern.substr(0, end);
    const fs::path* folder = nullptr;
    if (name == "$APPCONFIG") folder = &folders.config;
    else if (name == "$APPDATA") folder = &folders.data;
    else if (name == "$APPLOCALDATA") folder = &folders.local_data;
    else if (name == "$APPCACHE") folder = &folders.cache;
    else if (name == "$APPLOG") folder = &folders.log;
    if (!folder || folder->empty()) return std::nullopt;
    return folder->string() + (end == std::string::npos ? "" : pattern.substr(end));
}

// Component-wise: "*" within one component; a final "**" takes in one or
// more further components.
bool path_matches(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == "**" && i + 1 == pattern.size()) return path.size() > i;
        if (i >= path.size() || !glob_match(pattern[i], path[i])) return false;
    }
    return pattern.size() == path.size();
}

bool any_matches(const std::vector<nlohmann::json>& entries, const std::vector<std::string>& path,
                 const AppFolders& folders) {
    for (const auto& entry : entries) {
        auto text = entry_text(entry, "path");
        if (!text) continue;
        auto resolved = resolve_pattern(*text, folders);
        if (resolved && path_matches(components(*resolved), path)) return true;
    }
    return false;
}

}  // namespace

bool path_in_scope(const Scope& scope, const fs::path& path, const AppFolders& folders) {
    if (!path.is_absolute()) return false;
    const std::string text = path.string();
    // The system's file calls stop at a NUL byte, so the path checked and the path opened could
    // differ.
    if (text.find('\0') != std::string::npos) return false;
    const auto parts = components(text);
    for (const auto& part : parts) {
        // Matching is purely textual, so a ".." would let a path match one folder and name a file
        // in another.
        if (part == ".." || part == ".") return false;
    }
    if (any_matches(scope.deny, parts, folders)) return false;
    return any_matches(scope.allow, parts, folders);
}

bool shows_entry_document(std::string_view view_uri, std::string_view entry_uri) {
    return !entry_uri.empty() && view_uri.substr(0, view_uri.find('#')) == entry_uri;
}

}  // namespace framework
