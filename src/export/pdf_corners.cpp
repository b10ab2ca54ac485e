/*
 * Draws the corner texts and lays them over a finished PDF. corner_texts gathers what to show and
 * in which colours; stamp_pdf_corners then sets the size of the sheets, has corner_layer draw a
 * second PDF with one page per sheet, and adds each of those pages to its sheet as a form, with
 * the paper colour under the content. Pango and cairo measure and draw the layer, and qpdf joins
 * the two files. Drawing goes through one shared font map, so it runs under fonts_mutex. Errors
 * from either library reach the caller as StampError.
 */
#include "export/pdf_corners.hpp"
#include "export/pdf_fonts.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace quorvale {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
// The distance from the content area out to the corner texts: with a top margin of 20 mm, the
// upper texts end 13 mm below the sheet's edge.
constexpr double kCornerGapMm = 7;
// The least room between the two texts of one row.
constexpr double kCornerSpacingMm = 4;
constexpr const char* kFamilies = "Inter, Noto Sans SC, Microsoft YaHei, sans-serif";

Rgb hex(unsigned value) {
    return Rgb{((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0};
}

struct SheetColours {
    std::optional<Rgb> paper;
    Rgb ink, faint;
};

// Paper, and the ink and faint colours of the printed corners, by reading theme.
SheetColours sheet_colours(const Document& d) {
    const bool dark = d.theme == "dark";
    if (d.reading == "terminal") return {hex(0x0C110F), hex(0x5FAF74), hex(0x3F7A50)};
    if (d.reading == "typewriter") return {hex(0xF1EBDD), hex(0x6E665A), hex(0x8D8372)};
    if (d.reading == "academic") return {hex(0xFBF8F2), hex(0x5F5A52), hex(0x8C867C)};
    // Grid has its own paper only with the dark theme; otherwise it falls through to the last
    // line, which sets none. Dark screenplay has to be tested before the plain screenplay line,
    // which would match it too.
    if (d.reading == "grid" && dark) return {hex(0x0E0E0E), hex(0x7C7C7C), hex(0x5A5A5A)};
    if (d.reading == "screenplay" && dark) return {hex(0x1A1A1A), hex(0x7C7C7C), hex(0x5A5A5A)};
    if (d.reading == "screenplay") return {hex(0xFDFCF9), hex(0x6E6A62), hex(0x9A968E)};
    return {std::nullopt, hex(0x6B7280), hex(0x8B929C)};
}

// PDF operators that fill the box with the colour. Numbers are written
// without the locale: the toolkit sets it, and a decimal comma is no PDF.
std::string fill_operators(const Rgb& colour, const QPDFObjectHandle::Rectangle& box) {
    const auto numbers = [](std::initializer_list<double> values) {
        std::string out;
        for (const double value : values) {
            char digits[32];
            out += ' ';
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4).ptr);
        }
        return out;
    };
    // re wants a corner, a width and a height, hence the differences. White on a box from 0,0 to
    // 595,842 gives "q 1.0000 1.0000 1.0000 rg 0.0000 0.0000 595.0000 842.0000 re f Q", and the q
    // and Q keep the colour from reaching what follows.
    return "q" + numbers({colour.r, colour.g, colour.b}) + " rg" +
           numbers({box.llx, box.lly, box.urx - box.llx, box.ury - box.lly}) + " re f Q\n";
}

// Writes each code point in one to four bytes, the lead byte holding the top bits and each later
// byte six more: U+4FDD becomes E4 BF 9D.
std::string encode_utf8(const std::u32string& chars) {
    std::string out;
    for (char32_t c : chars) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The top-right corner: the name cut to 32 characters (18 on Phone), with
// backslash, CR, LF, FF and NUL shown as blanks.
std::string corner_file_name(const std::string& name, bool phone) {
    // An empty name, or one with no decoded form, shows as document.md. The cut counts code
    // points, not bytes, so no character is split.
    auto chars = utf8_code_points(name.empty() ? "document.md" : name).value_or(U"document.md");
    if (chars.size() > (phone ? 18u : 32u)) chars.resize(phone ? 18u : 32u);
    for (char32_t& c : chars)
        if (c == U'\\' || c == U'\r' || c == U'\n' || c == U'\f' || c == 0) c = U' ';
    return encode_utf8(chars);
}

struct CairoDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// cairo calls this with each piece of the PDF it writes; closure is the string given to the
// surface, which has to outlive the surface's last write.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

enum class Align { Left, Right };
enum class Anchor { Bottom, Top };

// Pango's font maps are not shared between threads; the export's one is
// made once (loading the fonts is the slow part) and used under a lock.
std::mutex& fonts_mutex() {
    static std::mutex mutex;
    return mutex;
}
PangoFontMap* font_map() {
    static PangoFontMap* map = pango_cairo_font_map_new();
    return map;
}

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

Layout corner_text(cairo_t* cr, const std::string& text, const std::string& font) {
    PangoContext* context = pango_font_map_create_context(font_map());
    pango_cairo_update_context(cr, context);
    Layout layout(pango_layout_new(context));
    g_object_unref(context);
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return layout;
}

double text_width(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.width / double(PANGO_SCALE);
}

// Shortens the text with an ellipsis until it is at most `limit` wide.
void cut_to(PangoLayout* layout, double limit) {
    if (text_width(layout) <= limit) return;
    // Ellipsizing needs a width, and Pango reads a negative one as no limit at all, so a limit
    // below one point is raised to one.
    pango_layout_set_width(layout, static_cast<int>(std::max(limit, 1.0) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
}

// The two texts of one row, one from each side margin, within `room`:
// neither leaves the sheet nor reaches the other. A text shorter than half
// the row stays whole and the other gets the rest; `keep_right` keeps the
// right one whole in any case (a page number).
void fit_row(PangoLayout* left, PangoLayout* right, double room, double gap, bool keep_right) {
    if (!left || !right) {
        if (left) cut_to(left, room);
        if (right && !keep_right) cut_to(right, room);
        return;
    }
    // With room 400 and gap 10, half is 195. Widths 300 and 100 need 410, so the left is cut to
    // 290 and the right stays whole; widths 300 and 250 are both cut to 195, unless keep_right is
    // set.
    const double l = text_width(left), r = text_width(right), half = (room - gap) / 2;
    if (l + gap + r <= room) return;
    if (keep_right || r <= half) {
        cut_to(left, room - gap - r);
    } else if (l <= half) {
        cut_to(right, room - gap - l);
    } else {
        cut_to(left, half);
        cut_to(right, half);
    }
}

// Draws the text so that its box ends (Bottom) or begins (Top) at `y`.
void draw_text(cairo_t* cr, PangoLayout* layout, const Rgb& colour, double x, double y, Align align, Anchor anchor) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango measures in units of 1/PANGO_SCALE point and draws from the box's top-left corner, so
    // right-aligned text moves back by its width and bottom-anchored text up by its height.
    const double w = (logical.x + logical.width) / double(PANGO_SCALE), h = logical.height / double(PANGO_SCALE);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_move_to(cr, align == Align::Right ? x - w : x, anchor == Anchor::Bottom ? y - h : y);
    pango_cairo_show_layout(cr, layout);
}

std::string font_of(const char* weight_and_size) { return std::string(kFamilies) + " " + weight_and_size; }

// One page of corners per sheet, each the size of its sheet.
std::string corner_layer(const std::vector<std::pair<double, double>>& sheets, const CornerTexts& c) {
    // The list of sheets must not be empty, as the surface takes its first size from it;
    // stamp_pdf_corners returns before this when the PDF has no pages.
    std::string out;
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &out, sheets.front().first, sheets.front().second));
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    const std::string top_font = font_of(c.wordmark ? "Bold 6.2" : "Medium 7");
    const std::string bottom_font = font_of(c.wordmark ? "Bold 5" : "6.5");
    const std::string small = font_of("7");
    const double side = c.margins.side_mm * kPointsPerMm, gap = kCornerGapMm * kPointsPerMm;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto [w, h] = sheets[i];
        cairo_pdf_surface_set_size(surface.get(), w, h);
        const double top = c.margins.top_mm * kPointsPerMm - gap;
        // cairo's y grows downward: on a sheet 842 points high with a bottom margin of 20 mm, the
        // lower texts begin at 842 - 56.7 + 19.8, about 805.
        const double bottom = h - c.margins.bottom_mm * kPointsPerMm + gap;
        const double room = w - 2 * side, spacing = kCornerSpacingMm * kPointsPerMm;
        Layout top_left, bottom_left, bottom_right;
        if (!c.signature.empty()) {
            top_left = corner_text(cr.get(), c.signature, top_font);
            bottom_left = corner_text(cr.get(), c.signature, bottom_font);
        }
        Layout top_right = corner_text(cr.get(), c.file_name, small);
        if (c.page_numbers)
            bottom_right = corner_text(cr.get(), std::to_string(i + 1) + " / " + std::to_string(sheets.size()), small);
        fit_row(top_left.get(), top_right.get(), room, spacing, false);
        fit_row(bottom_left.get(), bottom_right.get(), room, spacing, true);
        if (top_left) draw_text(cr.get(), top_left.get(), c.ink, side, top, Align::Left, Anchor::Bottom);
        if (bottom_left) draw_text(cr.get(), bottom_left.get(), c.faint, side, bottom, Align::Left, Anchor::Top);
        draw_text(cr.get(), top_right.get(), c.faint, w - side, top, Align::Right, Anchor::Bottom);
        if (bottom_right) draw_text(cr.get(), bottom_right.get(), c.ink, w - side, bottom, Align::Right, Anchor::Top);
        cairo_show_page(cr.get());
    }
    // Finishing the surface writes the end of the PDF into out, so the status is checked and out
    // returned only after it. The context is released first because it still refers to the
    // surface.
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw StampError(cairo_status_to_string(cairo_surface_status(surface.get())));
    return out;
}

}  // namespace

std::string clean_signature(std::string_view text) {
    // Controls become blanks before the trim, so a tab, "Ada" and a line break give "Ada", and a
    // text of controls alone gives an empty string. The length limit comes last and counts what
    // the trim left.
    auto chars = utf8_code_points(text).value_or(U"");
    for (char32_t& c : chars)
        if (!is_printable_code_point(c)) c = U' ';
    const auto first = chars.find_first_not_of(U' ');
    if (first == std::u32string::npos) return {};
    chars = chars.substr(first, chars.find_last_not_of(U' ') - first + 1);
    if (chars.size() > kMaxBylineChars) chars.resize(kMaxBylineChars);
    return encode_utf8(chars);
}

CornerTexts corner_texts(const Document& document, const PdfOptions& options, const PdfGeometry& geometry) {
    CornerTexts c;
    // Mode none leaves the signature empty, so no text is drawn on the left. Custom with a text
    // that survives cleaning uses it; any other case, such as a custom byline of blanks, falls
    // back to the product name and its wordmark fonts.
    if (options.bylineMode != "none") {
        const std::string custom = options.bylineMode == "custom" ? clean_signature(options.byline) : "";
        c.wordmark = custom.empty();
        c.signature = c.wordmark ? "Quorvale" : custom;
    }
    c.file_name = corner_file_name(document.name, geometry.phone);
    c.page_numbers = options.pages;
    c.margins = geometry.margins;
    c.width_pt = geometry.width_in * 72.0;
    c.height_pt = geometry.height_in * 72.0;
    const SheetColours colours = sheet_colours(document);
    c.paper = colours.paper;
    c.ink = colours.ink;
    c.faint = colours.faint;
    return c;
}

std::string stamp_pdf_corners(std::string_view pdf, const CornerTexts& corners) {
    try {
        QPDF sheets;
        sheets.setSuppressWarnings(true);
        sheets.processMemoryFile("sheets.pdf", pdf.data(), pdf.size());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(sheets).getAllPages();
        if (pages.empty()) return std::string(pdf);
        std::vector<std::pair<double, double>> sizes;
        for (auto& page : pages) {
            const auto box = page.getMediaBox().getArrayAsRectangle();
            // A known size replaces the printed one. For a height of 841.89 and a box from 0 to
            // 842, the new lower edge is 0.11 and the upper edge stays. Without a size, the sheet
            // keeps its own box.
            if (corners.width_pt > 0 && corners.height_pt > 0) {
                // Content is laid from the top edge down; the box keeps that edge.
                const QPDFObjectHandle::Rectangle exact(box.llx, box.ury - corners.height_pt,
                                                        box.llx + corners.width_pt, box.ury);
                page.getObjectHandle().replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(exact));
                // A crop box left over from the old size would still decide what a viewer shows.
                page.getObjectHandle().removeKey("/CropBox");
                sizes.emplace_back(corners.width_pt, corners.height_pt);
            } else {
                sizes.emplace_back(box.urx - box.llx, box.ury - box.lly);
            }
        }
        std::string layer_bytes;
        {
            std::lock_guard lock(fonts_mutex());
            layer_bytes = corner_layer(sizes, corners);
        }
        QPDF layer;
        layer.setSuppressWarnings(true);
        // qpdf reads the buffer in place, so layer_bytes stays in scope until the writer is done.
        layer.processMemoryFile("corners.pdf", layer_bytes.data(), layer_bytes.size());
        std::vector<QPDFPageObjectHelper> layer_pages = QPDFPageDocumentHelper(layer).getAllPages();
        for (std::size_t i = 0; i < pages.size() && i < layer_pages.size(); ++i) {
            QPDFObjectHandle form = sheets.copyForeignObject(layer_pages[i].getFormXObjectForPage());
            QPDFObjectHandle resources = pages[i].getObjectHandle().getKey("/Resources");
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                pages[i].getObjectHandle().replaceKey("/Resources", resources);
            }
            if (!resources.getKey("/XObject").isDictionary())
                resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
            int suffix = 0;
            const std::string name = resources.getUniqueResourceName("/Fx", suffix);
            resources.getKey("/XObject").replaceKey(name, form);
            const std::string place =
                pages[i].placeFormXObject(form, name, pages[i].getMediaBox().getArrayAsRectangle());
            // The order of the calls sets the order of the streams. Both calls with true put a
            // stream in front, so the fill, added second, ends up first: fill, q, the page's
            // content, Q, then the corners in their own q and Q. The pair around the content stops
            // a transform or colour it leaves set from moving or tinting the corners.
            pages[i].addPageContents(QPDFObjectHandle::newStream(&sheets, "q\n"), true);
            if (corners.paper) {
                const std::string fill = fill_operators(*corners.paper, pages[i].getMediaBox().getArrayAsRectangle());
                pages[i].addPageContents(QPDFObjectHandle::newStream(&sheets, fill), true);
            }
            pages[i].addPageContents(QPDFObjectHandle::newStream(&sheets, "\nQ\nq\n" + place + "\nQ\n"), false);
        }
        subset_embedded_fonts(sheets);
        QPDFWriter writer(sheets);
        writer.setOutputMemory();
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const StampError&) {
        // StampError is itself a std::exception, so this handler has to come first to pass it on
        // unwrapped. prepare_pdf catches only StampError around its stamp call, which is why other
        // exceptions, such as qpdf's, are turned into one below.
        throw;
    } catch (const std::exception& error) {
        throw StampError(error.what());
    }
}

}  // namespace quorvale
