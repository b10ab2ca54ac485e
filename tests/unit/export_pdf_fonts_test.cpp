// Embedded fonts cut down to the glyphs the sheets draw, with the glyph ids
// kept, and fonts whose every use cannot be read left whole.
#include <gtest/gtest.h>
#include <hb.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "export/pdf_fonts.hpp"

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A composite font as the print engine writes it: Identity-H, glyph ids as
// codes, the whole TrueType file embedded.
QPDFObjectHandle whole_font(QPDF& pdf, const std::string& ttf) {
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, ttf);
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(ttf.size())));
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /AAAAAA+DejaVuSans /Flags 32 /ItalicAngle 0 /Ascent 928 /Descent -236 "
        "/CapHeight 729 /StemV 80 /FontBBox [ -1021 -463 1793 1232 ] >>"));
    descriptor.replaceKey("/FontFile2", file);
    QPDFObjectHandle cid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+DejaVuSans /CIDToGIDMap /Identity "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"));
    cid.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+DejaVuSans /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
    return font;
}

// One sheet drawing `text` (content operators) with font /F1; `pattern_font`
// also draws from a tiling pattern, which is not read.
std::string sheet(const std::string& ttf, const std::string& text, bool pattern_font = false) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = whole_font(pdf, ttf);
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> /Pattern << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    if (pattern_font) {
        QPDFObjectHandle pattern = QPDFObjectHandle::newStream(&pdf, "BT /F1 12 Tf <0030> Tj ET");
        pattern.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
        pattern.getDict().getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        resources.getKey("/Pattern").replaceKey("/P1", pattern);
    }
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, text));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

struct Embedded {
    std::string font;
    long long length1 = 0;
};

// Subsets the sheet's fonts and answers the first page's /F1 font file.
Embedded subset(const std::string& bytes) {
    QPDF pdf;
    pdf.processMemoryFile("sheet.pdf", bytes.data(), bytes.size());
    quorvale::subset_embedded_fonts(pdf);
    QPDFObjectHandle file = QPDFPageDocumentHelper(pdf).getAllPages()[0].getAttribute("/Resources", false)
                                .getKey("/Font").getKey("/F1").getKey("/DescendantFonts").getArrayItem(0)
                                .getKey("/FontDescriptor").getKey("/FontFile2");
    auto data = file.getStreamData(qpdf_dl_generalized);
    return {{reinterpret_cast<const char*>(data->getBuffer()), data->getSize()},
            file.getDict().getKey("/Length1").getIntValue()};
}

// A glyph's box, or nothing for an empty glyph.
std::string outline(const std::string& ttf, hb_codepoint_t glyph) {
    hb_blob_t* blob = hb_blob_create(ttf.data(), static_cast<unsigned>(ttf.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_glyph_extents_t e{};
    const bool drawn = hb_font_get_glyph_extents(font, glyph, &e) && e.width != 0;
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return drawn ? std::to_string(e.x_bearing) + "," + std::to_string(e.y_bearing) + "," + std::to_string(e.width) + "," +
                       std::to_string(e.height)
                 : std::string();
}

class PdfFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ttf_ = read_file(kFontPath);
        ASSERT_GT(ttf_.size(), 100000u) << kFontPath;
    }
    std::string ttf_;
};

TEST_F(PdfFonts, KeepsOnlyTheDrawnGlyphsAtTheirIds) {
    // Glyphs 0x24 and 0x25 by Tj, 0x44 and 0x45 inside a TJ array.
    const Embedded cut = subset(sheet(ttf_, "BT /F1 12 Tf <00240025> Tj [<0044> -120 <0045>] TJ ET"));
    EXPECT_LT(cut.font.size(), ttf_.size() / 10);
    EXPECT_EQ(cut.length1, static_cast<long long>(cut.font.size()));
    // Each drawn glyph keeps its id and its shape; the others are gone.
    for (hb_codepoint_t glyph : {0x24u, 0x25u, 0x44u, 0x45u}) {
        EXPECT_NE(outline(cut.font, glyph), "") << glyph;
        EXPECT_EQ(outline(cut.font, glyph), outline(ttf_, glyph)) << glyph;
    }
    for (hb_codepoint_t glyph : {0x26u, 0x30u}) EXPECT_EQ(outline(cut.font, glyph), "") << glyph;
}

TEST_F(PdfFonts, LeavesWholeAFontDrawnWhereItsUseIsNotRead) {
    const Embedded kept = subset(sheet(ttf_, "BT /F1 12 Tf <0024> Tj ET", true));
    EXPECT_EQ(kept.font, ttf_);
    // An odd number of bytes is not a run of glyph ids.
    EXPECT_EQ(subset(sheet(ttf_, "BT /F1 12 Tf <002400> Tj ET")).font, ttf_);
}

}  // namespace
