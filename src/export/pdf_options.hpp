// The reader's choices for one PDF export, and the sheet geometry they
// select. The page lays the sheet out from the same tables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command.hpp"

namespace quorvale {

struct PdfOptions {
    std::string size;
    std::string margin;
    bool pages = false;
    std::string bylineMode;
    std::string byline;
};

struct PdfSheet {
    const char* size;
    double width_mm;
    double height_mm;
};

// The seven sheets. Phone is 390 x 2000 CSS pixels at 96 to the inch.
inline constexpr std::array<PdfSheet, 7> kPdfSheets{{
    {"A4", 210, 297},
    {"A5", 148, 210},
    {"Letter", 215.9, 279.4},
    {"Square", 210, 210},
    {"Wide16x9", 297, 167},
    {"Tall9x16", 167, 297},
    {"Phone", 103.1875, 529.1667},
}};

struct PdfMargins {
    double top_mm, side_mm, bottom_mm;
};

struct PdfGeometry {
    double width_in = 0, height_in = 0;  // the sheet, as handed to the print settings
    double width_mm = 0, height_mm = 0;
    PdfMargins margins{};
    bool phone = false;
};

inline constexpr std::size_t kMaxBylineChars = 40;

// Reads `args[key]` as an object (any key order, unknown keys ignored) or an
// array of 3 to 5 elements in field order. Failures throw CommandError with
// the framework's argument error naming `key` and `command`.
PdfOptions deserialize_pdf_options(const framework::Json& args, const std::string& key, const std::string& command);

// Validates in a fixed order and answers the sheet; throws CommandError with
// "Invalid PDF margins", "Invalid PDF signature" or "Invalid PDF page size".
PdfGeometry resolve_pdf_options(const PdfOptions& options);

framework::Json serialize_pdf_options(const PdfOptions& options);

// A signature character is printable from U+0020 on, outside U+007F-U+009F.
bool is_printable_code_point(char32_t c);

// Unicode scalar values of valid UTF-8; nothing for invalid UTF-8.
std::optional<std::u32string> utf8_code_points(std::string_view text);

}  // namespace quorvale
