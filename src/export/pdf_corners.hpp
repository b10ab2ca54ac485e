// The four corner texts of every sheet of an exported PDF: the signature
// top-left and bottom-left, the file name top-right and "n / N"
// bottom-right, and the paper colour of the reading theme. The engine draws
// neither @page margin boxes nor an @page background, so the shell draws a
// corner layer (cairo) and lays it over the finished sheets (qpdf), and
// fills each whole sheet with the paper colour under its content.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "export/pdf_options.hpp"
#include "lib/documents/document.hpp"

namespace quorvale {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct CornerTexts {
    std::string signature;  // empty: both signature corners stay empty
    bool wordmark = false;  // the signature is the product's name
    std::string file_name;
    bool page_numbers = false;
    PdfMargins margins{};
    // The sheet in points: the print rounds it to whole points, the
    // finished sheets get it back exactly.
    double width_pt = 0, height_pt = 0;
    Rgb ink, faint;
    std::optional<Rgb> paper;  // none: the sheet stays white
};

// What the corners of this export show, as the page's print rules would.
CornerTexts corner_texts(const Document& document, const PdfOptions& options, const PdfGeometry& geometry);

// The signature cleaned as the page cleans it: C0, DEL and C1 controls
// become blanks, the ends are trimmed, 40 characters remain.
std::string clean_signature(std::string_view text);

struct StampError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The PDF with the corners drawn on each sheet; throws StampError.
std::string stamp_pdf_corners(std::string_view pdf, const CornerTexts& corners);

}  // namespace quorvale
