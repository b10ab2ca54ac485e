#include "framework/font_lists.hpp"

#include "framework/assets.hpp"
#include "framework/text.hpp"

#include <optional>

namespace framework {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           u >= 0x80;
}

bool is_identifier(std::string_view token) {
    if (token.empty() || (token[0] >= '0' && token[0] <= '9')) return false;
    if (token[0] == '-' && token.size() > 1 && token[1] >= '0' && token[1] <= '9') return false;
    for (char c : token)
        if (!is_name_char(c)) return false;
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The index just past a comment or string that starts at `at`, or `at`
// when none starts there.
size_t skip_opaque(std::string_view css, size_t at) {
    if (css.compare(at, 2, "/*") == 0) {
        const size_t end = css.find("*/", at + 2);
        return end == std::string_view::npos ? css.size() : end + 2;
    }
    const char quote = css[at];
    if (quote != '"' && quote != '\'') return at;
    for (size_t i = at + 1; i < css.size(); ++i) {
        if (css[i] == '\\') ++i;
        else if (css[i] == quote || css[i] == '\n') return i + 1;
    }
    return css.size();
}

// The first index from `from` on, outside strings, comments and brackets,
// whose character `stop` accepts; the size of `text` when none.
template <class Stop>
size_t find_top(std::string_view text, size_t from, Stop stop) {
    int depth = 0;
    for (size_t i = from; i < text.size();) {
        if (const size_t past = skip_opaque(text, i); past != i) {
            i = past;
            continue;
        }
        const char c = text[i];
        if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && depth > 0) --depth;
        else if (depth == 0 && stop(c)) return i;
        ++i;
    }
    return text.size();
}

// Pieces of `text` split at `separator` (a comma, or any white space when
// 0) outside strings, comments and brackets.
std::vector<std::string_view> split_top(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    const auto at_separator = [separator](char c) { return separator ? c == separator : is_space(c); };
    size_t start = 0;
    for (size_t end; (end = find_top(text, start, at_separator)) < text.size(); start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    if (!separator) std::erase_if(out, [](std::string_view piece) { return piece.empty(); });
    return out;
}

// The family an entry of a list names: a string (no escapes), or names
// separated by white space. Anything else (a var(), a number) names none.
std::optional<std::string> family_of(std::string_view entry) {
    entry = trim(entry);
    if (entry.empty()) return std::nullopt;
    if (entry[0] == '"' || entry[0] == '\'') {
        if (entry.size() < 2 || entry.back() != entry[0]) return std::nullopt;
        const std::string_view inside = entry.substr(1, entry.size() - 2);
        if (inside.find_first_of("\\\"'") != std::string_view::npos) return std::nullopt;
        return std::string(inside);
    }
    std::string name;
    for (std::string_view token : split_top(entry, 0)) {
        if (!is_identifier(token)) return std::nullopt;
        if (!name.empty()) name += ' ';
        name += token;
    }
    return name;
}

// A font list as written: what comes before the first family (the sizes of
// a `font` shorthand, white space), its entries, and what follows them
// (white space, "!important").
struct FontList {
    std::string_view before;
    std::vector<std::string_view> entries;
    std::string_view after;
};

std::optional<FontList> parse_list(std::string_view value, bool shorthand) {
    FontList list;
    size_t end = find_top(value, 0, [](char c) { return c == '!'; });
    while (end > 0 && is_space(value[end - 1])) --end;
    list.after = value.substr(end);
    size_t start = 0;
    while (start < end && is_space(value[start])) ++start;
    if (shorthand) {
        // The family follows the size (and line height): the last piece
        // that starts with a digit, a dot or a slash. A shorthand without
        // one, or with a var() that may stand for any part, is left alone.
        if (value.find("var(") != std::string_view::npos) return std::nullopt;
        const std::string_view first = split_top(value.substr(start, end - start), ',')[0];
        const std::vector<std::string_view> pieces = split_top(first, 0);
        size_t family_at = std::string_view::npos;
        for (std::string_view piece : pieces) {
            const char c = piece[0];
            if ((c >= '0' && c <= '9') || c == '.' || c == '/' || c == '+')
                family_at = static_cast<size_t>(piece.data() + piece.size() - value.data());
        }
        if (family_at == std::string_view::npos) return std::nullopt;
        while (family_at < end && is_space(value[family_at])) ++family_at;
        if (family_at >= end || value[family_at] == ',') return std::nullopt;
        start = family_at;
    }
    list.before = value.substr(0, start);
    for (std::string_view entry : split_top(value.substr(start, end - start), ',')) list.entries.push_back(trim(entry));
    return list;
}

enum class Kind { None, List, Shorthand };

Kind kind_of(std::string_view property) {
    const std::string name = ascii_lower(property);
    if (name == "font-family" || name.starts_with("--font")) return Kind::List;
    if (name == "font") return Kind::Shorthand;
    return Kind::None;
}

// Calls `on_value(value, kind, in_face)` for every declaration of a font
// list or font-family descriptor, with the value's place in `css`.
template <class OnValue>
void each_font_value(std::string_view css, OnValue on_value) {
    bool statement_start = true;
    int face_depth = -1;  // the depth of the open @font-face block's body
    int depth = 0;
    for (size_t i = 0; i < css.size();) {
        if (const size_t past = skip_opaque(css, i); past != i) {
            i = past;
            continue;
        }
        const char c = css[i];
        if (c == '{' || c == ';' || c == '}') {
            if (c == '{') ++depth;
            if (c == '}') {
                if (depth == face_depth) face_depth = -1;
                if (depth > 0) --depth;
            }
            statement_start = true;
            ++i;
            continue;
        }
        if (is_space(c) || !statement_start) {
            ++i;
            continue;
        }
        statement_start = false;
        if (c == '@') {
            size_t end = i + 1;
            while (end < css.size() && is_name_char(css[end])) ++end;
            if (ascii_lower(css.substr(i, end - i)) == "@font-face") face_depth = depth + 1;
            i = end;
            continue;
        }
        size_t end = i;
        while (end < css.size() && is_name_char(css[end])) ++end;
        const std::string_view property = css.substr(i, end - i);
        size_t colon = end;
        while (colon < css.size() && is_space(css[colon])) ++colon;
        const Kind kind = kind_of(property);
        if (property.empty() || kind == Kind::None || colon >= css.size() || css[colon] != ':') {
            i = std::max(end, i + 1);
            continue;
        }
        // The value runs to the end of the declaration; a "{" first means
        // this was a selector such as "font:hover".
        const size_t stop = find_top(css, colon + 1, [](char d) { return d == ';' || d == '}' || d == '{'; });
        if (stop < css.size() && css[stop] == '{') {
            i = stop;
            continue;
        }
        on_value(colon + 1, stop, kind, face_depth == depth);
        i = stop;
    }
}

bool never_looked_up(const std::string& lower) {
    // Generic families and CSS-wide keywords; the engine takes its
    // configuration's answer for the commonly used generics even quoted.
    static const std::set<std::string> kKeywords = {
        "serif", "sans-serif", "sans", "monospace", "cursive", "fantasy", "system-ui", "ui-serif",
        "ui-sans-serif", "ui-monospace", "ui-rounded", "math", "emoji", "fangsong", "inherit", "initial",
        "unset", "revert", "revert-layer", "default"};
    return kKeywords.contains(lower) || lower.starts_with("-webkit-");
}

}  // namespace

std::vector<std::string> listed_families(std::string_view css) {
    std::vector<std::string> out;
    each_font_value(css, [&](size_t begin, size_t end, Kind kind, bool in_face) {
        if (in_face) return;
        const auto list = parse_list(css.substr(begin, end - begin), kind == Kind::Shorthand);
        if (!list) return;
        for (std::string_view entry : list->entries)
            if (auto family = family_of(entry)) out.push_back(std::move(*family));
    });
    return out;
}

std::vector<std::string> own_families(std::string_view css) {
    std::vector<std::string> out;
    each_font_value(css, [&](size_t begin, size_t end, Kind kind, bool in_face) {
        if (!in_face || kind != Kind::List) return;
        if (auto family = family_of(css.substr(begin, end - begin))) out.push_back(std::move(*family));
    });
    return out;
}

std::set<std::string> skipped_families(const std::vector<std::string>& listed, const std::vector<std::string>& own,
                                       const std::function<bool(const std::string&)>& resolves) {
    std::set<std::string> kept;
    for (const auto& name : own) kept.insert(ascii_lower(name));
    std::set<std::string> skipped;
    for (const auto& name : listed) {
        const std::string lower = ascii_lower(name);
        if (kept.contains(lower) || skipped.contains(lower)) continue;
        if (never_looked_up(lower) || resolves(name)) kept.insert(lower);
        else skipped.insert(lower);
    }
    return skipped;
}

std::string without_families(std::string_view css, const std::set<std::string>& skipped) {
    std::string out;
    size_t copied = 0;
    each_font_value(css, [&](size_t begin, size_t end, Kind kind, bool in_face) {
        if (in_face || skipped.empty()) return;
        const std::string_view value = css.substr(begin, end - begin);
        const auto list = parse_list(value, kind == Kind::Shorthand);
        if (!list) return;
        std::vector<std::string_view> kept;
        for (std::string_view entry : list->entries) {
            const auto family = family_of(entry);
            const std::string lower = family ? ascii_lower(*family) : std::string();
            if (!family || never_looked_up(lower) || !skipped.contains(lower)) kept.push_back(entry);
        }
        if (kept.size() == list->entries.size() || kept.empty()) return;
        out.append(css.substr(copied, begin - copied));
        out.append(list->before);
        for (size_t k = 0; k < kept.size(); ++k) {
            if (k) out.append(", ");
            out.append(kept[k]);
        }
        out.append(list->after);
        copied = end;
    });
    out.append(css.substr(copied));
    return out;
}

std::set<std::string> skipped_page_families(const AssetSet& assets,
                                            const std::function<bool(const std::string&)>& resolves) {
    std::vector<std::string> listed;
    std::vector<std::string> own;
    for (const AssetEntry& entry : assets.entries()) {
        if (!is_style_sheet(entry.path)) continue;
        const auto text = AssetSet::read(entry);
        if (!text) continue;
        for (auto& name : listed_families(*text)) listed.push_back(std::move(name));
        for (auto& name : own_families(*text)) own.push_back(std::move(name));
    }
    return skipped_families(listed, own, resolves);
}

bool is_style_sheet(std::string_view path) { return ascii_lower(path).ends_with(".css"); }

}  // namespace framework
