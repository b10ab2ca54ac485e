/*
 * Recognises a page's clipboard request, decides from the two addresses whether the view may read,
 * and sends the text or a failure through the Responder.
 */
#include "framework/clipboard.hpp"
#include "framework/permissions.hpp"

#include <cstring>

namespace framework {

bool is_clipboard_read(const Json& message) {
    auto it = message.find("clipboard");
    // A message that is not an object has no members to find, so it answers false.
    return it != message.end() && *it == "read_text";
}

std::string clipboard_read_refusal(std::string_view view_uri, std::string_view entry_uri) {
    return shows_entry_document(view_uri, entry_uri) ? std::string() : kClipboardRefused;
}

void answer_clipboard_text(Responder& responder, const char* text) {
    // Null counts as length 0; a text of exactly the limit still passes.
    const std::size_t size = text ? std::strlen(text) : 0;
    if (size > kClipboardTextLimit) {
        responder.reject(kClipboardTooLarge);
        return;
    }
    responder.resolve(Json(std::string(text ? text : "", size)));
}

}  // namespace framework
