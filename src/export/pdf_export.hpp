// PDF export: `prepare_pdf` lays the document out in a hidden window,
// `pdf_ready` prints it, the finished PDF is kept as the one preview that
// `save_pdf_preview` writes and `discard_pdf_preview` drops; `save_image`
// writes an image card.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "export/pdf_corners.hpp"
#include "framework/app.hpp"

namespace quorvale {

inline constexpr const char* kExportLabel = "pdf-export";
inline constexpr std::uintmax_t kMaxPreviewBytes = 64u * 1024u * 1024u;

struct ExportSettings {
    // How long an export may go without a step forward (its window made,
    // its page ready to print, the print written) before it counts as hung.
    std::chrono::milliseconds timeout{90000};
    // The application's local data folder; nothing when it is not known.
    std::function<std::optional<std::filesystem::path>(framework::App&)> local_data;
    // Draws the corner texts on the printed sheets.
    std::function<std::string(std::string_view, const CornerTexts&)> stamp = stamp_pdf_corners;
};

// The folder previews are printed into: "pdf-preview" of the local data folder.
std::filesystem::path preview_folder(const std::filesystem::path& local_data);

// Removes the preview files an earlier run left behind (a crash mid-export).
void clear_preview_folder(const std::filesystem::path& local_data);

// The suggested file name: the stem of the document's name, then ".pdf".
std::string suggested_pdf_name(std::string_view document_name);

framework::Json prepare_pdf(framework::App& app, const framework::Invocation& invocation,
                            const ExportSettings& settings);
framework::Json pdf_ready(framework::App& app, const framework::Invocation& invocation);
framework::Json save_pdf_preview(framework::App& app, const framework::Invocation& invocation);
framework::Json discard_pdf_preview(framework::App& app, const framework::Invocation& invocation);
framework::Json save_image(framework::App& app, const framework::Invocation& invocation);

// Where the held preview is served under the application's origin, as
// kPreviewPath + id + ".pdf": the PDF dialog's fallback frame shows it
// there, in the engine's own viewer.
inline constexpr const char* kPreviewPath = "/pdf-preview/";
std::optional<framework::ServedFile> served_preview(const std::string& path);

// The preview held now, if any: its id (for tests and the page's checks).
std::optional<std::string> held_preview_id();

void install_export_commands(ExportSettings settings);

}  // namespace quorvale
