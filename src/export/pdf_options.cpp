/*
 * Turns the page's JSON arguments into checked export choices in two separate steps. Reading
 * checks only JSON types and shape, and reports failures with the argument's key and the command.
 * Resolving then checks the values and picks the sheet from the table, so options that were read
 * are not yet valid. Writing uses the same key names, so its output can be read back.
 */
#include "export/pdf_options.hpp"

#include <optional>
#include <vector>

#include "lib/documents/text.hpp"

namespace quorvale {

using framework::CommandError;
using framework::Json;

namespace {

// Carries only the reason; `deserialize_pdf_options` catches it and adds the key and command,
// which the readers do not know.
struct ReadFailure {
    std::string reason;
};

// The order is shared: it is the element order of the array form and the case number in
// `read_field`, and it puts the required fields first.
constexpr std::array<const char*, 5> kFieldNames{"size", "margin", "pages", "bylineMode", "byline"};
constexpr std::size_t kRequiredFields = 3;

void read_field(PdfOptions& o, std::size_t index, const Json& value) {
    if (index == 2) {
        if (!value.is_boolean())
            throw ReadFailure{"invalid type: " + framework::describe_json_type(value) + ", expected a boolean"};
        o.pages = value.get<bool>();
        return;
    }
    if (!value.is_string())
        throw ReadFailure{"invalid type: " + framework::describe_json_type(value) + ", expected a string"};
    std::string text = value.get<std::string>();
    switch (index) {
        case 0: o.size = std::move(text); break;
        case 1: o.margin = std::move(text); break;
        case 3: o.bylineMode = std::move(text); break;
        default: o.byline = std::move(text); break;
    }
}

PdfOptions read_object(const Json& object) {
    PdfOptions o;
    std::array<bool, kFieldNames.size()> seen{};
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (it.key() != kFieldNames[i]) continue;
            read_field(o, i, it.value());
            seen[i] = true;
        }
    }
    // Absent optional fields keep their empty strings. An empty object reports `size`, the first
    // missing field in this order.
    for (std::size_t i = 0; i < kRequiredFields; ++i)
        if (!seen[i]) throw ReadFailure{std::string("missing field `") + kFieldNames[i] + "`"};
    return o;
}

PdfOptions read_array(const Json& array) {
    if (array.size() < kRequiredFields)
        throw ReadFailure{"invalid length " + std::to_string(array.size()) + ", expected struct PdfOptions with 5 elements"};
    if (array.size() > kFieldNames.size())
        throw ReadFailure{"invalid length " + std::to_string(array.size()) + ", expected fewer elements in array"};
    PdfOptions o;
    // Three elements such as ["A4", "normal", true] leave both byline fields empty.
    for (std::size_t i = 0; i < array.size(); ++i) read_field(o, i, array[i]);
    return o;
}

CommandError argument_error(const std::string& key, const std::string& command, const std::string& reason) {
    return CommandError("invalid args `" + key + "` for command `" + command + "`: " + reason);
}

}  // namespace

std::optional<std::u32string> utf8_code_points(std::string_view text) {
    // The decoding loop below has no bounds checks of its own and relies on this test.
    if (!is_valid_utf8(text)) return std::nullopt;
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three extra
        // bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool is_printable_code_point(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

PdfOptions deserialize_pdf_options(const Json& args, const std::string& key, const std::string& command) {
    // `find` is asked only on an object; other JSON takes the missing-key error as well.
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end())
        throw argument_error(key, command, "command " + command + " missing required key " + key);
    try {
        if (it->is_object()) return read_object(*it);
        if (it->is_array()) return read_array(*it);
        throw ReadFailure{"invalid type: " + framework::describe_json_type(*it) + ", expected struct PdfOptions"};
    } catch (const ReadFailure& failure) {
        throw argument_error(key, command, failure.reason);
    }
}

PdfGeometry resolve_pdf_options(const PdfOptions& o) {
    if (o.margin != "normal" && o.margin != "compact") throw CommandError("Invalid PDF margins");
    if (o.bylineMode != "" && o.bylineMode != "none" && o.bylineMode != "custom" && o.bylineMode != "quorvale")
        throw CommandError("Invalid PDF signature");
    // Strings reach us as valid UTF-8; anything else is no signature either.
    const auto chars = utf8_code_points(o.byline);
    // Counts code points, not bytes: 40 two-byte letters fit. The text is checked whatever the
    // mode, even when it is `none`.
    if (!chars || chars->size() > kMaxBylineChars) throw CommandError("Invalid PDF signature");
    for (char32_t c : *chars)
        if (!is_printable_code_point(c)) throw CommandError("Invalid PDF signature");
    for (const PdfSheet& sheet : kPdfSheets) {
        if (o.size != sheet.size) continue;
        PdfGeometry g;
        g.width_mm = sheet.width_mm;
        g.height_mm = sheet.height_mm;
        g.width_in = sheet.width_mm / 25.4;
        g.height_in = sheet.height_mm / 25.4;
        g.phone = o.size == "Phone";
        // Phone has fixed margins, so the margin choice has no effect there, though a wrong one
        // was refused above.
        g.margins = g.phone ? PdfMargins{14, 9, 14} : o.margin == "compact" ? PdfMargins{16, 12, 16} : PdfMargins{22, 18, 20};
        return g;
    }
    throw CommandError("Invalid PDF page size");
}

Json serialize_pdf_options(const PdfOptions& o) {
    return Json{{"size", o.size}, {"margin", o.margin}, {"pages", o.pages}, {"bylineMode", o.bylineMode},
                {"byline", o.byline}};
}

}  // namespace quorvale
