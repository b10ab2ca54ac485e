/*
 * Compares an address, cut at its first '#', with the entry address, after letting two blank-frame
 * addresses through.
 */
#include "framework/navigation.hpp"

namespace framework {

bool navigation_allowed(std::string_view uri, std::string_view entry_uri) {
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    if (entry_uri.empty()) return false;
    const size_t hash = uri.find('#');
    return uri.substr(0, hash) == entry_uri;
}

}  // namespace framework
