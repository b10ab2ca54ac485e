// The print engine embeds every font whole, however few of its glyphs a
// document uses: a one-line PDF carried 1.4 MB of fonts. This cuts each
// embedded TrueType font down to the glyphs the sheets draw.
#pragma once

class QPDF;

namespace quorvale {

// Subsets every composite TrueType font (Identity-H, glyph ids as codes)
// whose every use could be read. Glyph ids stay as they are, so the sheets'
// text and widths need no change. A font that cannot be subset is kept whole.
void subset_embedded_fonts(QPDF& pdf);

}  // namespace quorvale
