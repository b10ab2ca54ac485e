/*
 * Loads several documents in turn and puts the loaded files and the failures into one JSON answer.
 */
#include "lib/documents/batches.hpp"

#include "lib/documents/text.hpp"

namespace quorvale {

framework::Json to_json(const FileBatch& batch) {
    framework::Json files = framework::Json::array();
    for (const auto& file : batch.files) files.push_back(to_json(file));
    return framework::Json{{"files", std::move(files)}, {"errors", batch.errors}};
}

FileBatch load_file_batch(const std::vector<std::string>& paths) {
    FileBatch batch;
    for (const auto& path : paths) {
        try {
            // The loader throws before anything is added, so a failed path leaves only its error
            // line. Exceptions other than CommandError are not caught and end the batch.
            batch.files.push_back(load_document_file(path));
        } catch (const framework::CommandError& error) {
            // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
            batch.errors.push_back(utf8_lossy(path) + ": " + error.what());
        }
    }
    return batch;
}

framework::Json take_pending_body(std::vector<std::string> drained) { return to_json(load_file_batch(drained)); }

void require_main_for_float_files(const framework::Invocation& invocation) {
    if (invocation.window() != "main") throw framework::CommandError("Only the main window can open floating readers");
}

}  // namespace quorvale
