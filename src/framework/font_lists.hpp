// The font lists of the page's style sheets, and the families in them that
// the engine on this machine passes over.
//
// The engine looks every family of a list up in the system's font
// configuration once per size, weight and style it is drawn in, and the
// lookup of a family the machine lacks costs as much as a hit. Lists that
// name families for several systems made the first style pass of a window
// spend most of its time on such misses. The families the engine would skip
// anyway are taken out of the sheets as they are served, so what is drawn
// stays the same.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class AssetSet;

// Every family named in the sheet's font lists, in order, without quotes:
// the values of `font-family`, of the `font` shorthand and of custom
// properties whose name starts with "--font". An @font-face rule names the
// face it defines, not a list, and is not read here.
std::vector<std::string> listed_families(std::string_view css);

// The families the sheet's @font-face rules define.
std::vector<std::string> own_families(std::string_view css);

// Which of `listed` the engine skips, lower-cased: those `resolves` answers
// false for, except generic families and the page's `own` faces, which the
// engine never looks up by name.
std::set<std::string> skipped_families(const std::vector<std::string>& listed, const std::vector<std::string>& own,
                                       const std::function<bool(const std::string&)>& resolves);

// `css` with the families in `skipped` (lower-case) left out of its font
// lists. A list that would lose every family stays as it is; nothing else
// in the sheet changes.
std::string without_families(std::string_view css, const std::set<std::string>& skipped);

// `skipped_families` over every style sheet of the asset set together.
std::set<std::string> skipped_page_families(const AssetSet& assets,
                                            const std::function<bool(const std::string&)>& resolves);

// Whether a path names a style sheet.
bool is_style_sheet(std::string_view path);

}  // namespace framework
