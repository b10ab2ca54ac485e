// Byte-level text handling for documents read from disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale {

// Largest document the shell reads or carries: 32 MiB.
inline constexpr std::size_t kMaxDocumentBytes = 32u * 1024u * 1024u;

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid run, so that the
// text can always be written as JSON (paths on Linux are plain bytes).
std::string utf8_lossy(std::string_view bytes);

// Bytes of a document -> its text. Throws framework::CommandError with the
// decoding's sentence. Takes the buffer by value so that a UTF-8 file is
// validated in place and moved, not copied.
std::string decode_document_text(std::string bytes);

}  // namespace quorvale
