// Several files loaded at once, answered together.
#pragma once

#include <string>
#include <vector>

#include "framework/command.hpp"
#include "lib/documents/loader.hpp"

namespace quorvale {

// `errors` holds one line per failure: the path, ": ", the loader's text.
struct FileBatch {
    std::vector<OpenedFile> files;
    std::vector<std::string> errors;
};
framework::Json to_json(const FileBatch& batch);

// Loads every path in order; one failure never stops the others, and a path
// named twice is loaded twice.
FileBatch load_file_batch(const std::vector<std::string>& paths);

// Body of `take_pending_files` and `take_pending_float_files` once their list
// has been drained. The list's lock is not held while loading: appends come
// from the event-loop thread, which must not wait for disk reads.
framework::Json take_pending_body(std::vector<std::string> drained);

// The check `take_pending_float_files` makes before it touches its list:
// "Only the main window can open floating readers".
void require_main_for_float_files(const framework::Invocation& invocation);

}  // namespace quorvale
