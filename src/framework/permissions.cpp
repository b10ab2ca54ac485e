// Minimal permission check; the framework's full version replaces this file.
#include "framework/permissions.hpp"

namespace framework {

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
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
            if (grant.local != local_page) continue;
            for (const std::string& pattern : grant.windows)
                if (glob_match(pattern, window_label)) return {};
        }
    }
    return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace framework
