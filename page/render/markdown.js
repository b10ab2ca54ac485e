// The Markdown library with this reader's extensions and renderer: text in,
// HTML not yet sanitised out. Nothing here touches a document, so the same
// module runs in the page and in the worker that parses a long text ahead
// of it (parse-worker.js).
import '../vendor/marked.min.js';
import { slugify } from '../core/dom.js';
import { applyStickyRules, applyInlineSearches } from './marked-sticky.js';
import { applyReferenceLexer, blockReader, bracketLabels, definableLabels, guessDefinitions, lexInlineWithin } from './marked-refs.js';
import { ID_PREFIX, escapeText } from './ids.js';

const { marked } = globalThis;

applyStickyRules(marked);
applyInlineSearches(marked);
applyReferenceLexer(marked);

// Filled while a document is tokenised, read when its notes are written.
export const footnotes = { defs: new Map(), order: [], numbers: new Map() };

// Local to one parse: the running heading index and the outline list.
let parseState = { index: 0, headings: [] };

const footnoteCode = (label) => encodeURIComponent(label);

// Numbers are looked up by label: a list search per reference would make a
// document with many notes quadratic.
function footnoteNumber(label) {
  let number = footnotes.numbers.get(label);
  if (number === undefined) {
    footnotes.order.push(label);
    number = footnotes.order.length;
    footnotes.numbers.set(label, number);
  }
  return number;
}

const MATH_START = /^[ \t]*(?:\$\$|\\\[)/m;
const FOOTNOTE_START = /^\[\^[^\]\s]+\]:/m;
const BLANK_LINE = /\n *(?:\n|$)/;

// Where a block extension may cut a paragraph short. The library hands a
// block extension's `start` the whole rest of the document for every
// paragraph; searching all of it would make a long document quadratic. A
// paragraph never runs past its first blank line, so look only up to there.
function blockStart(pattern) {
  return (src) => {
    const end = src.search(BLANK_LINE);
    const at = (end < 0 ? src : src.slice(0, end + 1)).search(pattern);
    return at < 0 ? undefined : at;
  };
}

const MATH_OPEN = /^[ \t]*(\$\$|\\\[)/;
const LINE_END = /[ \t]*(?:\n|$)/y;

// A display block runs from its opening delimiter to the first closing one
// (at least one character later). The block stands only when that closing
// delimiter ends its line; a later closing delimiter is never reached for, so
// "$$x$$ and text" stays a paragraph and never swallows the ones after it.
function displayMathBlock(src) {
  const open = MATH_OPEN.exec(src);
  if (!open) return null;
  const close = open[1] === '$$' ? '$$' : '\\]';
  const end = src.indexOf(close, open[0].length + 1);
  if (end < 0) return null;
  LINE_END.lastIndex = end + close.length;
  const tail = LINE_END.exec(src);
  if (!tail) return null;
  return { raw: src.slice(0, LINE_END.lastIndex), text: src.slice(open[0].length, end).trim() };
}

// A paragraph longer than `limit` is not typeset. The engine lays out and
// paints one block of text in time that grows with all of it, on every
// frame: a 2 MB paragraph costs over a second a frame, and a 32 MiB one
// never finishes. Its text is shown as it stands, under a note, in plain
// paragraphs of about `piece` characters. Texts that long are always made in
// slices (see beginParse).
export const longText = { limit: 1048576, piece: 16384 };

// The paragraph's source cut into pieces at white space (or anywhere, in a
// text without any), never inside a surrogate pair.
function longTextPieces(raw) {
  const pieces = [];
  const size = longText.piece;
  for (let at = 0; at < raw.length;) {
    let end = Math.min(raw.length, at + size);
    if (end < raw.length) {
      const space = raw.slice(at + (size >> 1), end).search(/\s\S*$/);
      if (space >= 0) end = at + (size >> 1) + space + 1;
      else if (/[\uD800-\uDBFF]/.test(raw[end - 1])) end -= 1;
    }
    const text = raw.slice(at, end);
    pieces.push({ type: 'longText', raw: text, text, first: at === 0 });
    at = end;
  }
  return pieces;
}

const extensions = [
  {
    name: 'mathBlock',
    level: 'block',
    start: blockStart(MATH_START),
    tokenizer(src) {
      const block = displayMathBlock(src);
      return block && { type: 'mathBlock', ...block };
    },
    renderer: (token) => `<div class="math math-display">${escapeText(token.text)}</div>\n`,
  },
  {
    name: 'footnoteDef',
    level: 'block',
    start: blockStart(FOOTNOTE_START),
    tokenizer(src) {
      const m = /^\[\^([^\]\s]+)\]:[ \t]*([^\n]*)((?:\n(?: {2,}|\t)[^\n]*)*)\n?/.exec(src);
      if (!m) return undefined;
      const rest = m[3] ? m[3].split('\n').slice(1).map((line) => line.replace(/^[ \t]+/, '')) : [];
      footnotes.defs.set(m[1], [m[2], ...rest].join('\n').trim());
      return { type: 'footnoteDef', raw: m[0] };
    },
    renderer: () => '',
  },
  {
    name: 'footnoteRef',
    level: 'inline',
    start: (src) => { const at = src.indexOf('[^'); return at < 0 ? undefined : at; },
    tokenizer(src) {
      const m = /^\[\^([^\]\s]+)\]/.exec(src);
      return m ? { type: 'footnoteRef', raw: m[0], label: m[1] } : undefined;
    },
    renderer(token) {
      const code = footnoteCode(token.label);
      const n = footnoteNumber(token.label);
      return `<sup class="fn-ref"><a href="#fn-${code}" id="fnref-${code}">${n}</a></sup>`;
    },
  },
  {
    name: 'mathInline',
    level: 'inline',
    start: (src) => { const m = src.match(/\$|\\\(/); return m ? m.index : undefined; },
    tokenizer(src) {
      let m = /^\$\$([^$]+?)\$\$/.exec(src);
      if (m) return { type: 'mathInline', raw: m[0], text: m[1].trim(), display: true };
      m = /^\\\(([\s\S]+?)\\\)/.exec(src);
      if (m) return { type: 'mathInline', raw: m[0], text: m[1], display: false };
      m = /^\$((?:\\.|[^\s$\\])(?:(?:\\.|[^\\$\n])*?(?:\\.|[^\s$\\]))?)\$(?!\d)/.exec(src);
      if (m) return { type: 'mathInline', raw: m[0], text: m[1], display: false };
      return undefined;
    },
    renderer: (token) => `<span class="math${token.display ? ' math-display' : ''}">${escapeText(token.text)}</span>`,
  },
  {
    name: 'mark',
    level: 'inline',
    start: (src) => { const at = src.indexOf('=='); return at < 0 ? undefined : at; },
    tokenizer(src) {
      const m = /^==(\S(?:[^\n]*?\S)?)==/.exec(src);
      if (!m) return undefined;
      return { type: 'mark', raw: m[0], text: m[1], tokens: this.lexer.inlineTokens(m[1]) };
    },
    renderer(token) { return `<mark>${this.parser.parseInline(token.tokens)}</mark>`; },
  },
  {
    name: 'sub',
    level: 'inline',
    start: (src) => src.match(/(?<!~)~(?!~)/)?.index,
    tokenizer(src) {
      const m = /^~([^~\s]+)~(?!~)/.exec(src);
      return m ? { type: 'sub', raw: m[0], text: m[1] } : undefined;
    },
    renderer: (token) => `<sub>${escapeText(token.text)}</sub>`,
  },
  {
    name: 'sup',
    level: 'inline',
    start: (src) => { const at = src.indexOf('^'); return at < 0 ? undefined : at; },
    tokenizer(src) {
      const m = /^\^([^\^\s[\]]+)\^/.exec(src);
      return m ? { type: 'sup', raw: m[0], text: m[1] } : undefined;
    },
    renderer: (token) => `<sup>${escapeText(token.text)}</sup>`,
  },
  {
    name: 'longText',
    renderer: (token) => `${token.first ? '<p class="long-text-note" role="note"></p>\n' : ''}<p class="long-text">${escapeText(token.text)}</p>\n`,
  },
];

const tableHtml = marked.Renderer.prototype.table;

marked.use({
  gfm: true,
  breaks: false,
  extensions,
  renderer: {
    heading({ tokens, depth, text }) {
      const index = parseState.index;
      parseState.index += 1;
      const id = slugify(text, index);
      if (depth <= 3) parseState.headings.push({ id: ID_PREFIX + id, level: depth, text });
      return `<h${depth} id="${escapeText(id)}">${this.parser.parseInline(tokens)}</h${depth}>\n`;
    },
    code({ text, lang }) {
      const info = escapeText(String(lang ?? '').trim());
      return `<pre class="copy-block"><code class="language-${info}">${escapeText(text)}</code></pre>\n`;
    },
    table(token) {
      return `<div class="table-scroll">${tableHtml.call(this, token)}</div>\n`;
    },
    checkbox({ checked }) {
      return `<span role="checkbox" aria-checked="${checked ? 'true' : 'false'}">${checked ? '☑' : '☐'}</span>`;
    },
  },
});

// Front matter: "---", then a key line (comment lines may come first), then
// "---" or "..." closing it. Anything else is ordinary Markdown.
export function stripFrontMatter(md) {
  const text = String(md ?? '');
  const open = /^\uFEFF?---[ \t]*\r?\n/.exec(text);
  if (!open) return text;
  const line = /([^\r\n]*)(\r?\n|$)/y;
  line.lastIndex = open[0].length;
  let inner = 0;
  let firstMeaningful = null;
  while (line.lastIndex < text.length) {
    const m = line.exec(text);
    if (!m || m[0] === '') break;
    if (/^(?:---|\.\.\.)[ \t]*$/.test(m[1])) {
      if (inner === 0 || firstMeaningful === null) return text;
      return /^[A-Za-z0-9_.-]+\s*:/.test(firstMeaningful) ? text.slice(line.lastIndex) : text;
    }
    inner += 1;
    const trimmed = m[1].trim();
    if (firstMeaningful === null && trimmed && !trimmed.startsWith('#')) firstMeaningful = m[1];
  }
  return text;
}

export function footnotesHtml() {
  const kept = footnotes.order.filter((label) => footnotes.defs.has(label));
  if (!kept.length) return '';
  // Each note carries the number its references show, also when a reference
  // without a definition came first.
  const items = kept.map((label) => {
    const code = footnoteCode(label);
    const number = footnotes.numbers.get(label);
    const body = marked.parseInline(footnotes.defs.get(label));
    return `<li id="fn-${code}" value="${number}">${body} <a class="fn-back" href="#fnref-${code}" aria-label="Back">↩</a></li>`;
  });
  return `<section class="footnotes"><ol>${items.join('')}</ol></section>`;
}

const WELCOME_LINK = /href="quorvale:\/\/reading\/(academic|terminal|typewriter|grid|default)"/g;


// Each parse owns its note table and heading count; a parse made in slices
// puts its own back before every slice, so that another parse in between (a
// copy as HTML, say) cannot disturb it.
function freshParseState() {
  return { index: 0, headings: [], defs: new Map(), order: [], numbers: new Map() };
}

function useParseState(state) {
  parseState = state;
  footnotes.defs = state.defs;
  footnotes.order = state.order;
  footnotes.numbers = state.numbers;
}

const welcomeLinks = (html, welcome) => (welcome ? html.replace(WELCOME_LINK, 'href="#quorvale-reading-$1"') : html);

// The library's HTML of a whole document.
export function markedHtml(md, welcome) {
  const state = freshParseState();
  useParseState(state);
  const html = marked.parse(stripFrontMatter(md), { async: false }) + footnotesHtml();
  return { html: welcomeLinks(html, welcome), headings: state.headings };
}

const VOID_TAGS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
// Elements whose content the browser reads as text up to their own end tag.
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes']);

const isSpace = (c) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;
const isLetter = (c) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

// The tags of a piece of raw HTML as the browser's tokenizer reads them, in
// one pass: [isEnd, name (lower case), selfClosing] each. Comments, doctypes
// and the text of raw-text elements hold no tags, quotes count only around
// an attribute's value, and a tag still open at the end is named "<" (it
// never closes: the browser reads on into what follows as its own). Every
// character is read once, so a hostile run of tags that never close costs
// no more than its length.
function* rawTags(html) {
  const n = html.length;
  const skipPast = (at, closer) => {
    const end = html.indexOf(closer, at);
    return end < 0 ? n : end + closer.length;
  };
  let lower = null;
  let i = html.indexOf('<');
  while (i >= 0 && i < n) {
    let at = i + 1;
    const c = html.charCodeAt(at);
    if (c === 33) { // "!": a comment, or a doctype and the like
      if (html.startsWith('--', at + 1)) {
        // A comment ends at "-->" or "--!>"; "<!-->" and "<!--->" end at once.
        let end = at + 3;
        if (html.startsWith('>', end) || html.startsWith('->', end)) end = html.indexOf('>', end);
        else {
          end = html.indexOf('--', end);
          while (end >= 0 && !html.startsWith('->', end + 1) && !html.startsWith('-!>', end + 1)) end = html.indexOf('--', end + 1);
          if (end >= 0) end = html.indexOf('>', end);
        }
        at = end < 0 ? n : end + 1;
      } else at = skipPast(at, '>');
      i = html.indexOf('<', at);
      continue;
    }
    if (c === 63) { i = html.indexOf('<', skipPast(at, '>')); continue; } // "?"
    const isEnd = c === 47; // "/"
    if (isEnd) at += 1;
    if (!isLetter(html.charCodeAt(at))) {
      if (isEnd && at < n) at = html.charCodeAt(at) === 62 ? at + 1 : skipPast(at, '>');
      i = html.indexOf('<', at);
      continue;
    }
    const nameStart = at;
    while (at < n) {
      const d = html.charCodeAt(at);
      if (isSpace(d) || d === 47 || d === 62) break;
      at += 1;
    }
    const name = html.slice(nameStart, at).toLowerCase();
    // The attributes: a name runs to a space, "/", ">" or "="; a value is
    // quoted, or runs to a space or ">".
    let selfClosing = false;
    let closed = false;
    while (at < n) {
      const d = html.charCodeAt(at);
      if (d === 62) { closed = true; at += 1; break; }
      if (d === 47) { at += 1; selfClosing = html.charCodeAt(at) === 62; continue; }
      if (isSpace(d)) { at += 1; continue; }
      at += 1; // the first character of a name may be anything here, "=" too
      while (at < n) {
        const e = html.charCodeAt(at);
        if (isSpace(e) || e === 47 || e === 62 || e === 61) break;
        at += 1;
      }
      while (at < n && isSpace(html.charCodeAt(at))) at += 1;
      if (html.charCodeAt(at) !== 61) continue; // "="
      at += 1;
      while (at < n && isSpace(html.charCodeAt(at))) at += 1;
      const q = html.charCodeAt(at);
      if (q === 34 || q === 39) {
        const end = html.indexOf(q === 34 ? '"' : "'", at + 1);
        at = end < 0 ? n : end + 1;
      } else {
        while (at < n) {
          const e = html.charCodeAt(at);
          if (isSpace(e) || e === 62) break;
          at += 1;
        }
      }
    }
    if (!closed) {
      // The browser reads on into whatever follows, as this tag.
      yield [false, '<', false];
      return;
    }
    yield [isEnd, name, selfClosing];
    if (!isEnd && !selfClosing && RAW_TEXT.has(name)) {
      // The text runs to the first "</name" that ends the name.
      lower ??= html.toLowerCase();
      let end = lower.indexOf(`</${name}`, at);
      while (end >= 0) {
        const after = html.charCodeAt(end + 2 + name.length);
        if (Number.isNaN(after) || isSpace(after) || after === 47 || after === 62) break;
        end = lower.indexOf(`</${name}`, end + 2);
      }
      if (end < 0) return;
      at = end;
    }
    i = html.indexOf('<', at);
  }
}

// Start tags before which the browser shuts an open paragraph.
const SHUTS_P = new Set(['address', 'article', 'aside', 'blockquote', 'details', 'dialog', 'div', 'dl', 'fieldset',
  'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'main',
  'menu', 'nav', 'ol', 'p', 'pre', 'section', 'table', 'ul']);
// The library's blocks that open with one of those.
const BLOCK_TOKENS = new Set(['paragraph', 'heading', 'code', 'list', 'blockquote', 'table', 'hr']);

// The browser's own repairs that matter here: a table shuts an open table,
// a block an open paragraph, and an end tag shuts what was opened after its
// element (and nothing when no such element is open).
function openTag(open, name) {
  if (open.at(-1) === 'p' && SHUTS_P.has(name)) open.pop();
  if (name === 'table' && open.includes('table')) open.length = open.lastIndexOf('table');
}

// The elements (names, outermost first) that the raw HTML in `token` (at any
// depth) leaves open, from `open` open before it. A slice may end only where
// none is open: an element opened in one slice would otherwise be shut at its
// end, and the next slice would lose what the browser carries over (a bold
// run across paragraphs). Comments open nothing.
function openElements(token, open) {
  const walk = (value) => {
    if (Array.isArray(value)) { for (const item of value) if (item && typeof item === 'object') walk(item); return; }
    if (value.type === 'html' && typeof value.raw === 'string') {
      for (const [close, name, selfClose] of rawTags(value.raw)) {
        if (selfClose || VOID_TAGS.has(name)) continue;
        if (!close) {
          openTag(open, name);
          open.push(name);
        } else if (open.includes(name)) open.length = open.lastIndexOf(name);
      }
      return;
    }
    if (BLOCK_TOKENS.has(value.type)) openTag(open, value.type === 'table' ? 'table' : 'p');
    for (const key in value) {
      const inner = value[key];
      if (inner && typeof inner === 'object' && key !== 'links') walk(inner);
    }
  };
  walk(token);
  return open;
}

// The library copies the text of a nested list or quote once for every
// level it stands in, so a parse holds about the sum, over the lines, of
// each line's depth times its length. A 26 MB list nested 5,000 deep grows
// the web process past 24 GB. The depth is read from what starts the line:
// two columns of indentation or one ">" make a level. Texts whose sum is over
// `budget` are not parsed.
export const nesting = { budget: 256 * 1024 * 1024 };

export function tooDeeplyNested(md) {
  let cost = 0;
  let at = 0;
  const n = md.length;
  while (at < n) {
    let columns = 0;
    let quotes = 0;
    let i = at;
    for (; i < n; i += 1) {
      const c = md.charCodeAt(i);
      if (c === 32) columns += 1;
      else if (c === 9) columns += 4;
      else if (c === 62) quotes += 1;
      else break;
    }
    let end = md.indexOf('\n', i);
    if (end < 0) end = n;
    cost += ((columns >> 1) + quotes) * (end - at);
    if (cost > nesting.budget) return true;
    at = end + 1;
  }
  return false;
}

// A parse made in slices; `next(bytes)` lexes and writes the following blocks
// of about that much text and answers their HTML, and whether the text is
// `done`. The slices' HTML, joined, is the one-shot parse's HTML. The block
// pass reads only as far as the slices need, but a link whose label may be
// defined further on has the pass read the whole text first, so that every
// slice knows every definition it uses.
//
// With `guess`, the first slice does not wait for that: its links take the
// definitions a line scan finds further on (guessDefinitions). Once the
// block pass is whole the guesses are checked, and an answer says
// `wrongGuess` if the first slice, already answered, had one wrong; a parse
// of the same text without guessing then gives the one-shot HTML.
//
// A list longer than what is left of a slice (a release's hundreds of
// commits) is written a run of items at a time: a slice may end inside it
// (`leftOpen`: "new" for a list it began, "same" for one it went on with),
// and the next slice's first list then goes on with it (`into`). A slice
// then never sanitises such a list whole in one task.
export function beginHtmlParse(md, { welcome = false, guess = false } = {}) {
  const state = freshParseState();
  useParseState(state);
  const reader = blockReader(marked, stripFrontMatter(md));
  const { lexer, tokens, pending } = reader;
  const total = reader.left;
  let definable = null;
  let guessing = guess;
  // Definitions found by the line scan, with the place of the text scanned.
  let found = null;
  let scannedFrom = 0;
  // What each label guessed at was taken to be (null: not defined), and the
  // inline runs lexed with a guess.
  const guessed = new Map();
  const guessedRuns = [];
  const guessAt = (label) => {
    if (!found) {
      scannedFrom = total - reader.left;
      // A note's line is the note extension's before the definition rule's.
      found = guessDefinitions(lexer, reader.unread, FOOTNOTE_START);
    }
    // A definition the pass has read past is not one: the label would be known.
    const read = total - reader.left;
    const def = found.get(label)?.find(({ at }) => scannedFrom + at >= read) ?? null;
    guessed.set(label, def && { href: def.href, title: def.title });
    return def;
  };
  const knowLinks = (src, list) => {
    if (reader.done) return null;
    definable ??= definableLabels(md);
    const links = tokens.links;
    let extra = null;
    let guessedHere = false;
    for (const label of bracketLabels(src)) {
      if (label in links || !(definable.multiline || definable.labels.has(label))) continue;
      if (!guessing || definable.multiline) {
        reader.read();
        return null;
      }
      const def = guessed.has(label) ? guessed.get(label) : guessAt(label);
      guessedHere = true;
      if (def) (extra ??= Object.create(null))[label] = { href: def.href, title: def.title };
    }
    if (guessedHere) guessedRuns.push([list, src]);
    return extra;
  };
  // Answers true when a guess that was answered is found wrong; runs of the
  // slice being made are lexed again instead.
  let checked = false;
  const guessesWrong = () => {
    if (checked || !guessed.size || !reader.done) return false;
    checked = true;
    const links = tokens.links;
    const wrong = [...guessed].some(([label, def]) => {
      const real = links[label];
      return !real !== !def || (real && (real.href !== def.href || real.title !== def.title));
    });
    if (!wrong || !guessing) return wrong;
    for (const [list, src] of guessedRuns) {
      list.length = 0;
      lexInlineWithin(lexer, new Map([[list, src]]), list);
    }
    return false;
  };
  let at = 0;
  const openEls = [];
  // The list a slice left open: its next item.
  let open = null;
  const done = () => reader.done && at >= tokens.length;
  // Takes `token` (a block, or an item of a list) into `list`; answers its
  // length in the text.
  const take = (token, list) => {
    lexInlineWithin(lexer, pending, [token], knowLinks);
    openElements(token, openEls);
    list.push(token);
    return token.raw?.length ?? 0;
  };
  return {
    get done() { return done(); },
    next(bytes) {
      useParseState(state);
      const into = open !== null;
      const taken = [];
      let size = 0;
      let leftOpen = null;
      for (;;) {
        if (at >= tokens.length) {
          if (reader.done) break;
          // About a slice's worth of text, and one block at least.
          const want = Math.max(1, bytes - size);
          const from = reader.left;
          reader.read((left) => tokens.length > at && from - left >= want);
          continue;
        }
        let token = tokens[at];
        if (token.type === 'paragraph' && token.raw.length > longText.limit) {
          // Only once a block follows is the paragraph known to be whole.
          if (at + 1 >= tokens.length && !reader.done) {
            reader.read(() => tokens.length > at + 1);
            continue;
          }
          pending.delete(token.tokens);
          tokens.splice(at, 1, ...longTextPieces(token.raw));
          token = tokens[at];
        }
        if (token.type === 'list' && (open || (!openEls.length && token.items.length > 1 && token.raw.length > bytes - size))) {
          // Items, one at least, up to what is left of the slice, and never
          // ending where an element written in one is still open.
          const { items } = token;
          const first = open?.item ?? 0;
          let item = first;
          const part = { ...token, items: [] };
          let partSize = 0;
          while (item < items.length) {
            partSize += take(items[item], part.items);
            item += 1;
            if (size + partSize >= bytes && !openEls.length) break;
          }
          taken.push(part);
          size += partSize;
          if (item < items.length) {
            open = { item };
            leftOpen = first ? 'same' : 'new';
            break;
          }
          open = null;
          at += 1;
        } else {
          at += 1;
          size += take(token, taken);
        }
        if (size < bytes || openEls.length) continue;
        if (at >= tokens.length && !reader.done) reader.read(() => tokens.length > at);
        // The library joins neighbouring loose text into one paragraph.
        if (tokens[at]?.type !== 'text') break;
      }
      const wrongGuess = guessesWrong();
      guessing = false;
      state.headings = [];
      let html = marked.Parser.parse(taken, marked.defaults);
      if (done()) html += footnotesHtml();
      return { html: welcomeLinks(html, welcome), headings: state.headings, made: taken.length ? size : 0, into, leftOpen, done: done(), wrongGuess };
    },
  };
}

