// Which addresses a window's web view may load.
#pragma once

#include <string_view>

namespace framework {

// A view loads its own entry document (again, or at one of its fragments)
// and empty frames (about:blank, about:srcdoc) for the page's own use;
// every other address, the same origin's other files included, is refused.
bool navigation_allowed(std::string_view uri, std::string_view entry_uri);

}  // namespace framework
