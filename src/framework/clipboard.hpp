// Reading the clipboard's text for a page.
//
// WebKitGTK 2.50 refuses navigator.clipboard.readText() (NotAllowedError)
// for text that another program owns, even when the clipboard permission
// request is allowed; only text the page wrote itself reads back. So the
// bridge offers pages `clipboard.readText()`, which the shell answers from
// the system clipboard. It can go once the engine lets our own page read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/command.hpp"

namespace framework {

// The bridge message asking for the clipboard's text: {"clipboard": "read_text"}.
bool is_clipboard_read(const Json& message);

// The most text handed to a page: what a document may hold.
inline constexpr std::size_t kClipboardTextLimit = 32u * 1024u * 1024u;
inline constexpr const char* kClipboardTooLarge = "Clipboard text exceeds 32 MiB";
inline constexpr const char* kClipboardRefused = "Clipboard not available to this page";

// Only a view showing its own entry document (at any fragment) may read:
// empty when it may, otherwise the failure the page gets.
std::string clipboard_read_refusal(std::string_view view_uri, std::string_view entry_uri);

// Answers with the text (an empty one when the clipboard holds none), or
// fails when it is over the limit. Invalid UTF-8 arrives as U+FFFD.
void answer_clipboard_text(Responder& responder, const char* text);

}  // namespace framework
