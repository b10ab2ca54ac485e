// The Markdown library's inline pass with many link-reference definitions.
//
// For every run of inline text the library lists all defined labels
// (`Object.keys` of the definition table) and, for every bracketed label in
// that text, searches the list (`Array.includes`). A changelog with 3,500
// definitions makes that 120,000 lists of 3,500 names: 23 to 38 s in the
// JavaScriptCore of WebKitGTK 2.50, 2.5 s in other engines.
//
// The library looks a label up only through the table it holds at that moment
// (`lexer.tokens.links`), and a label can only be found if it is written in
// brackets in the text being lexed. So each run of inline text is lexed with
// a table holding only the definitions its own bracketed labels name: every
// look-up answers as with the whole table, and the lists are a few names long.
// The lexer is the library's own, reached through its `provideLexer` hook;
// the library itself is untouched.

const NO_LINKS = Object.freeze(Object.create(null));

// Every text that may follow a "[" up to the next bracket ("\x" counts as one
// character, as in the library's label rule): a superset of the labels the
// library can look up in `text`, raw (the masking pass compares raw labels)
// and folded (the link rules fold case and white space).
export function bracketLabels(text) {
  const labels = [];
  for (const { raw } of bracketed(text)) labels.push(raw, raw.replace(/\s+/g, ' ').toLowerCase());
  return labels;
}

// Each non-empty "[raw]" of `text`, with the index of its closing bracket.
function* bracketed(text) {
  let open = text.indexOf('[');
  while (open >= 0) {
    let i = open + 1;
    for (; i < text.length; i += 1) {
      const c = text[i];
      if (c === '\\') i += 1;
      else if (c === '[' || c === ']') break;
    }
    if (text[i] === ']' && i > open + 1) yield { raw: text.slice(open + 1, i), close: i };
    open = text.indexOf('[', open + 1);
  }
}

export function linksFor(text, all) {
  let some = null;
  for (const label of bracketLabels(text)) {
    if (!(label in all)) continue;
    some ??= Object.create(null);
    some[label] = all[label];
  }
  return some || NO_LINKS;
}

// The runs of inline text still to lex, by the token list they fill.
export function pendingInline(lexer) {
  const pending = new Map();
  for (const item of lexer.inlineQueue) pending.set(item.tokens, item.src);
  lexer.inlineQueue = [];
  return pending;
}

// The labels `text` defines, folded as the library keys its table, read
// without the block pass: every "[label]:" counts, wherever it stands (in
// code, in a paragraph), so the set holds every label the pass can define.
// A label running over lines may be written with a quote or list marker
// between its lines, which the pass drops: `multiline` then says that any
// label may be defined.
export function definableLabels(text) {
  const labels = new Set();
  let multiline = false;
  for (const { raw, close } of bracketed(text)) {
    if (text[close + 1] !== ':') continue;
    if (raw.includes('\n')) multiline = true;
    labels.add(raw.toLowerCase().replace(/\s+/g, ' '));
  }
  return { labels, multiline };
}

// Where the text defines each label, read line by line without the block
// pass: a "[label]: destination" line that starts a block (after a blank
// line, a heading or another definition) outside fenced code, read by the
// library's own rule. Answers, for each label, its definitions in the order
// they stand, with `at`, their place in `text`. A guess: a definition in a
// list or a quote is missed, one written in an HTML block is counted, so the
// caller holds it against the block pass once that is whole. `claimed`: the
// lines another block rule takes first.
const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)/;
const HEADING = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const BRACKET = /^ {0,3}\[/;

export function guessDefinitions(lexer, text, claimed = null) {
  const found = new Map();
  let fence = null;
  let blockStart = true;
  for (let at = 0; at < text.length;) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    const mark = FENCE.exec(line);
    if (fence) {
      if (mark && mark[1][0] === fence[0] && mark[1].length >= fence.length && !mark[2].trim()) {
        fence = null;
        blockStart = true;
      }
    } else if (mark && !(mark[1][0] === '`' && mark[2].includes('`'))) {
      fence = mark[1];
    } else if (claimed?.test(line)) {
      blockStart = true;
    } else {
      const def = blockStart && BRACKET.test(line) ? lexer.tokenizer.def(text.slice(at)) : null;
      if (def) {
        if (!found.has(def.tag)) found.set(def.tag, []);
        found.get(def.tag).push({ at, href: def.href, title: def.title });
        at += def.raw.length;
        continue;
      }
      // A blank line or a heading ends the block before the next line.
      blockStart = !line.trim() || HEADING.test(line);
    }
    at = end + 1;
  }
  return found;
}

// `extra`: definitions that `all` does not hold yet, by label.
function lexInline(lexer, src, tokens, all, extra = null) {
  const some = linksFor(src, all);
  lexer.tokens.links = extra ? Object.assign(Object.create(null), some, extra) : some;
  try {
    lexer.inlineTokens(src, tokens);
  } finally {
    lexer.tokens.links = all;
  }
}

// Lexes the inline text inside `tokens` (block tokens, at any depth) that
// `pending` still holds. Inline runs are independent of each other once
// every definition is known, so any order gives the library's own tokens.
// `before(src, list)`, when given, runs before each run is lexed, and may
// answer definitions to lex it with besides those read (lexInline's `extra`).
export function lexInlineWithin(lexer, pending, tokens, before = null) {
  if (!pending.size) return;
  const all = lexer.tokens.links;
  const walk = (value) => {
    if (Array.isArray(value)) {
      if (pending.has(value)) {
        const src = pending.get(value);
        pending.delete(value);
        lexInline(lexer, src, value, all, before?.(src, value));
        return;
      }
      for (const item of value) if (item && typeof item === 'object') walk(item);
      return;
    }
    for (const key in value) {
      const inner = value[key];
      if (inner && typeof inner === 'object') walk(inner);
    }
  };
  walk(tokens);
}

// The block pass in parts. The library's loop keeps no state of its own
// between two top-level blocks but for one flag, which matters only when
// the last block is a paragraph; the pass can therefore stop at the start of
// any top-level block after another kind, and go on later from the rest of
// the text with the same token list. A block extension that the library asks
// first at every step stops it there, by throwing.
const PAUSE = { rest: '' };
let pausing = null;

const pauseExtension = {
  name: 'blockPause',
  level: 'block',
  tokenizer(src, tokens) {
    if (!pausing || tokens !== pausing.tokens || !pausing.enough(src.length)) return undefined;
    const last = tokens[tokens.length - 1];
    if (last?.type === 'paragraph' || last?.type === 'text') return undefined;
    PAUSE.rest = src;
    throw PAUSE;
  },
};

// Reads the blocks of `src` as far as asked: `read(enough)` goes on until
// `enough(left)` (`left`: the length of the text not read yet) answers true
// where the pass may stop, or to the end (`done`). Every token in `tokens`
// after a read is final, and the inline text of those read waits in
// `pending`; `tokens.links` holds every definition read.
export function blockReader(marked, src, options = marked.defaults) {
  const lexer = new marked.Lexer(options);
  let rest = src.replace(/\r\n|\r/g, '\n');
  const pending = new Map();
  const reader = {
    lexer,
    tokens: lexer.tokens,
    pending,
    get left() { return rest.length; },
    get unread() { return rest; },
    done: false,
    read(enough = () => false) {
      if (reader.done) return;
      pausing = { tokens: lexer.tokens, enough };
      try {
        lexer.blockTokens(rest, lexer.tokens);
        rest = '';
        reader.done = true;
      } catch (error) {
        if (error !== PAUSE) throw error;
        rest = PAUSE.rest;
      } finally {
        PAUSE.rest = '';
        pausing = null;
        for (const item of lexer.inlineQueue) pending.set(item.tokens, item.src);
        lexer.inlineQueue = [];
      }
    },
  };
  return reader;
}

// The block pass over the whole text: every definition (links, notes) is
// known once it returns; the inline text waits in the answered `pending`.
export function lexBlocks(marked, src, options = marked.defaults) {
  const { lexer, tokens, pending, read } = blockReader(marked, src, options);
  read();
  return { lexer, tokens, pending };
}

// The library's `lex`, with each inline run given its own small table.
export function lexDocument(src, options, marked) {
  const { lexer, tokens, pending } = lexBlocks(marked, src, options);
  const all = tokens.links;
  for (const [list, text] of pending) lexInline(lexer, text, list, all);
  return tokens;
}

export function applyReferenceLexer(marked) {
  marked.use({ extensions: [pauseExtension] });
  marked.use({
    hooks: {
      provideLexer() {
        return this.block ? (src, options) => lexDocument(src, options, marked) : marked.Lexer.lexInline;
      },
    },
  });
}
