// Works around a fault of the JavaScriptCore in WebKitGTK 2.50 (Debian 12):
// its regular-expression JIT does not compile counted groups such as
// `(?:-[\t ]*){3,}`, so those patterns run in the interpreter, which retries
// a failed `^`-anchored match at every later position of the subject. The
// Markdown library execs its block rules on "the rest of the document", so a
// parse becomes quadratic (a 260 KB file: 7.7 s instead of 0.23 s).
//
// A `^`-anchored pattern without the `m` and `g` flags matches exactly the
// same text when it is sticky and searched from index 0, and a sticky
// pattern is tried at that one index only. So each such block rule is swapped,
// in the library's own rule tables, for a sticky copy whose `exec` always
// starts at 0. The library's code is untouched.
//
// Remove this file once the shipped WebKitGTK compiles counted groups in its
// JIT (newer JavaScriptCore does): parse a large changelog with and without
// it, and drop it when the times match.

class StickyRule extends RegExp {
  exec(text) {
    this.lastIndex = 0;
    if (this.mayMatch && !this.mayMatch(text)) return null;
    return super.exec(text);
  }
}

// The setext-heading rule stays expensive even when sticky: the interpreter
// walks its per-character lookaheads on every paragraph and list item, and
// almost none of them is a setext heading (0.75 s of a 1 s parse of a 930 KB
// changelog). Such a heading needs an underline line ("===" or "---") before
// the first blank line, so the rule is run only when that line is there; the
// two checks below have no counted groups and are compiled by the JIT.
const BLANK_AFTER = /\n\s*?\n/;
const UNDERLINE = /\n *(?:=+|-+) *(?:\n|$)/;

function mayBeSetextHeading(text) {
  const blank = text.search(BLANK_AFTER);
  return UNDERLINE.test(blank < 0 ? text : text.slice(0, blank + 1));
}

// Every top-level alternative of the pattern starts with "^"; otherwise a
// later alternative could match further on, which a sticky copy would miss.
function anchoredEverywhere(source) {
  const starts = [0];
  let depth = 0;
  let inClass = false;
  for (let i = 0; i < source.length; i += 1) {
    const c = source[i];
    if (c === '\\') { i += 1; continue; }
    if (inClass) { if (c === ']') inClass = false; continue; }
    if (c === '[') inClass = true;
    else if (c === '(') depth += 1;
    else if (c === ')') depth -= 1;
    else if (c === '|' && depth === 0) starts.push(i + 1);
  }
  return starts.every((at) => source[at] === '^');
}

const COUNTED = /\{\d+(?:,\d*)?\}/;

export function needsSticky(rule) {
  return Object.prototype.toString.call(rule) === '[object RegExp]' && !(rule instanceof StickyRule)
    && !/[gmy]/.test(rule.flags)
    && COUNTED.test(rule.source)
    && anchoredEverywhere(rule.source);
}

// Swaps the block rules of every flavour (normal, gfm, pedantic) in place.
// Answers the number of rules swapped; a second call swaps nothing.
export function applyStickyRules(marked) {
  const groups = marked?.Lexer?.rules?.block;
  if (!groups) return 0;
  let swapped = 0;
  for (const rules of Object.values(groups)) {
    for (const [name, rule] of Object.entries(rules)) {
      if (!needsSticky(rule)) continue;
      rules[name] = new StickyRule(rule.source, `${rule.flags}y`);
      if (name === 'lheading') rules[name].mayMatch = mayBeSetextHeading;
      swapped += 1;
    }
  }
  return swapped;
}

// Two of the inline rules are searched, not anchored: the masking passes run
// them with the `g` flag over every run of inline text. The interpreter tries
// every position of the text, slowly (300 µs a run for the reference-link
// search, 23 s of a 0.9 MB changelog). Every match of these rules starts with
// one of a few characters, so the search jumps from one such character to the
// next (a plain character class, which the JIT compiles) and tries a sticky
// copy of the rule there. The first hit is the leftmost match, as before.
class SearchFromStarts extends RegExp {
  exec(text) {
    const from = this.lastIndex;
    const starts = this.starts;
    const at = this.atStart;
    starts.lastIndex = from;
    while (starts.exec(text)) {
      at.lastIndex = starts.lastIndex - 1;
      const match = at.exec(text);
      if (match) {
        this.lastIndex = at.lastIndex;
        return match;
      }
    }
    this.lastIndex = 0;
    return null;
  }
}

const SEARCH_STARTS = { reflinkSearch: /[![]/g, blockSkip: /[[`<]/g };

export function applyInlineSearches(marked) {
  const groups = marked?.Lexer?.rules?.inline;
  if (!groups) return 0;
  let swapped = 0;
  for (const rules of Object.values(groups)) {
    for (const [name, starts] of Object.entries(SEARCH_STARTS)) {
      const rule = rules[name];
      if (!(rule instanceof RegExp) || rule instanceof SearchFromStarts || rule.flags !== 'g') continue;
      const search = new SearchFromStarts(rule.source, rule.flags);
      search.starts = new RegExp(starts.source, 'g');
      search.atStart = new RegExp(rule.source, 'y');
      rules[name] = search;
      swapped += 1;
    }
  }
  return swapped;
}
