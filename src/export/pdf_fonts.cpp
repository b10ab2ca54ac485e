/*
 * Works in three passes over one PDF. First the pages' content is parsed, and the two-byte codes
 * drawn are gathered per font object, following the forms that pages draw. Then the file's objects
 * are searched for fonts named by resources that were not parsed, and those fonts are ruled out.
 * Last, the remaining font files are cut to the gathered glyphs and replaced in place. The readers
 * share the collected uses and the set of forms read, so the later passes must wait for the last
 * page.
 */
#include "export/pdf_fonts.hpp"

#include <hb-subset.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvale {
namespace {

using Glyphs = std::set<unsigned>;

// Kept under the font's object id, so pages and forms naming the same font object add to one
// record.
struct FontUse {
    Glyphs glyphs;
    bool unreadable = false;  // a use whose codes could not be read as glyph ids
};

// The font file of a composite TrueType font whose codes are glyph ids, or null.
QPDFObjectHandle identity_font_file(QPDFObjectHandle font) {
    // Identity-H makes the two-byte code the CID, and the identity map makes the CID the glyph id.
    // With another pair the gathered codes would not be glyph ids, and the cut would drop glyphs
    // that are drawn.
    if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0")) return QPDFObjectHandle::newNull();
    if (!font.getKey("/Encoding").isNameAndEquals("/Identity-H")) return QPDFObjectHandle::newNull();
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1) return QPDFObjectHandle::newNull();
    QPDFObjectHandle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary() || !cid.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) return QPDFObjectHandle::newNull();
    QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
    if (!map.isNull() && !map.isNameAndEquals("/Identity")) return QPDFObjectHandle::newNull();
    QPDFObjectHandle file = cid.getKey("/FontDescriptor").getKey("/FontFile2");
    return file.isStream() ? file : QPDFObjectHandle::newNull();
}

// Reads one content stream: which font each text operator draws with, and
// its two-byte codes. Forms the stream draws are read with their own
// resources.
class TextReader : public QPDFObjectHandle::ParserCallbacks {
public:
    TextReader(std::map<QPDFObjGen, FontUse>& uses, std::set<QPDFObjGen>& seen_forms, QPDFObjectHandle resources)
        : uses_(uses), seen_forms_(seen_forms), resources_(resources) {}

    // Operands come before their operator, so they pile up until one arrives. At the `Tf` of `/F1
    // 12 Tf` the list holds the name and the size, which puts the name second from the end.
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tf" && operands_.size() >= 2 && operands_[operands_.size() - 2].isName()) {
            font_ = resources_.isDictionary() ? resources_.getKey("/Font").getKey(operands_[operands_.size() - 2].getName())
                                              : QPDFObjectHandle::newNull();
        } else if ((op == "Tj" || op == "'") && !operands_.empty()) {
            draw(operands_.back());
        } else if (op == "\"" && !operands_.empty()) {
            draw(operands_.back());
        } else if (op == "TJ" && !operands_.empty() && operands_.back().isArray()) {
            for (auto& item : operands_.back().aitems())
                if (item.isString()) draw(item);
        } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
            read_form(resources_.getKey("/XObject").getKey(operands_.back().getName()));
        }
        // Also cleared after operators not handled here, or their operands would be taken for the
        // next one's.
        operands_.clear();
    }

    void handleEOF() override {}

    void read_form(QPDFObjectHandle form) {
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
        // Marking the form before parsing it stops forms that draw each other from recursing
        // forever. The same set later tells which forms were read.
        if (!seen_forms_.insert(form.getObjGen()).second) return;
        TextReader inner(uses_, seen_forms_, form.getDict().getKey("/Resources"));
        form.parseAsContents(&inner);
    }

private:
    void draw(QPDFObjectHandle text) {
        if (!font_.isIndirect()) return;  // nothing embedded to cut down
        FontUse& use = uses_[font_.getObjGen()];
        const std::string codes = text.getStringValue();
        // An odd length means the codes are not all two bytes wide; the flag then keeps the font
        // whole.
        if (codes.size() % 2 != 0) use.unreadable = true;
        // Codes are big-endian: bytes 01 2C give (1 << 8) | 0x2C = 300. The unsigned casts keep
        // bytes from 0x80 up from turning negative where char is signed.
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2)
            use.glyphs.insert((static_cast<unsigned char>(codes[i]) << 8) | static_cast<unsigned char>(codes[i + 1]));
    }

    std::map<QPDFObjGen, FontUse>& uses_;
    std::set<QPDFObjGen>& seen_forms_;
    QPDFObjectHandle resources_;
    QPDFObjectHandle font_ = QPDFObjectHandle::newNull();
    std::vector<QPDFObjectHandle> operands_;
};

// Answers an empty string on failure, which the caller takes as a reason to keep the font whole.
std::string subset_font(const std::string& data, const Glyphs& glyphs) {
    // The blob borrows the bytes of `data` without copying, so `data` must outlive it and the face
    // built on it.
    std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(
        hb_blob_create(data.data(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr),
        hb_blob_destroy);
    std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> face(hb_face_create(blob.get(), 0), hb_face_destroy);
    std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(hb_subset_input_create_or_fail(),
                                                                                 hb_subset_input_destroy);
    // HarfBuzz answers an empty face, not null, for data it cannot read, so the glyph count is the
    // test.
    if (!input || hb_face_get_glyph_count(face.get()) == 0) return {};
    hb_set_t* keep = hb_subset_input_glyph_set(input.get());
    for (unsigned glyph : glyphs) hb_set_add(keep, glyph);
    // The sheets name glyphs by id: the ids must not move.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> subset(hb_subset_or_fail(face.get(), input.get()),
                                                                  hb_face_destroy);
    if (!subset) return {};
    std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> out(hb_face_reference_blob(subset.get()), hb_blob_destroy);
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(out.get(), &length);
    return length ? std::string(bytes, length) : std::string();
}

}  // namespace

void subset_embedded_fonts(QPDF& pdf) {
    std::map<QPDFObjGen, FontUse> uses;
    std::set<QPDFObjGen> seen_forms;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // Finds resources inherited from a parent page node too; false asks for no private copy,
        // as they are only read.
        TextReader reader(uses, seen_forms, page.getAttribute("/Resources", false));
        page.parseContents(&reader);
    }
    // Any other place a font can be drawn from (a pattern, a glyph of a
    // drawn font, a form no page draws) is not read: its fonts stay whole.
    std::set<QPDFObjGen> elsewhere;
    for (auto& object : pdf.getAllObjects()) {
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) continue;
        const bool read_form = object.isStream() && seen_forms.count(object.getObjGen());
        if (read_form || !dict.getKey("/Resources").isDictionary()) continue;
        // Page resources were followed by the first pass, and a page tree node only lends its own
        // to pages.
        if (dict.getKey("/Type").isNameAndEquals("/Page")) continue;
        if (dict.getKey("/Type").isNameAndEquals("/Pages")) continue;
        QPDFObjectHandle fonts = dict.getKey("/Resources").getKey("/Font");
        if (!fonts.isDictionary()) continue;
        for (auto& [name, font] : fonts.ditems())
            if (font.isIndirect()) elsewhere.insert(font.getObjGen());
    }
    for (auto& [id, use] : uses) {
        if (use.unreadable || elsewhere.count(id)) continue;
        QPDFObjectHandle file = identity_font_file(pdf.getObjectByObjGen(id));
        if (file.isNull()) continue;
        // HarfBuzz needs the plain font bytes, so the stream's filters are undone first.
        std::shared_ptr<Buffer> data = file.getStreamData(qpdf_dl_generalized);
        const std::string whole(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        use.glyphs.insert(0);  // .notdef, which every font must keep
        const std::string cut = subset_font(whole, use.glyphs);
        if (cut.empty() || cut.size() >= whole.size()) continue;
        // The null filter and parameters declare the new bytes as unencoded, and /Length1 must
        // state the unencoded length of the font program.
        file.replaceStreamData(cut, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(cut.size())));
    }
}

}  // namespace quorvale
