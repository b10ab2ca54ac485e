// The list of the document's highlights under the outline.
import { $ } from '../core/dom.js';
import { AUX, app } from '../core/state.js';
import { t } from '../i18n/i18n.js';
import { loadMath } from '../render/math.js';
import { paintAcademicNotes, paintAcademicNote } from '../reading/academic.js';
import { activeDoc } from '../docs/state.js';
import { annoState, annoHex, textOf } from './store.js';
import { marksOf, marksById, orderedAnnotations } from './order.js';

// Dollar-delimited pieces of a stored quote: $$…$$ before $…$.
const MATH_PIECES = /\$\$([^$]+)\$\$|\$([^$\n]+)\$/g;

function appendStoredQuote(box, quote) {
  const { katex } = globalThis;
  if (!katex && quote.search(MATH_PIECES) >= 0) {
    // Drawn again once the typesetter is in (its load settles either way).
    loadMath().then((loaded) => { if (loaded) fillStoredQuote(box, quote); });
  }
  let at = 0;
  for (const match of quote.matchAll(MATH_PIECES)) {
    box.append(quote.slice(at, match.index));
    at = match.index + match[0].length;
    const span = document.createElement('span');
    try {
      if (!katex) throw new Error('no typesetter');
      katex.render(match[1] ?? match[2], span, { displayMode: false, throwOnError: true, strict: 'ignore', trust: false });
      box.append(span);
    } catch {
      box.append(match[0]);
    }
  }
  box.append(quote.slice(at));
}

const BLOCK = 'p, li, h1, h2, h3, h4, h5, h6, td, th, dt, dd, figcaption, pre, blockquote, div, section';

// Two marks of one highlight read as separate words unless the second
// follows the first with no text between in the same block: a word split by
// markup ("bold" in bold, "er" plain) stays one word. (No Range here: the
// engine keeps every live one up to date on each change of the page.)
function apart(a, b) {
  if (a.parentElement?.closest(BLOCK) !== b.parentElement?.closest(BLOCK)) return true;
  let node = a;
  while (!node.nextSibling) {
    node = node.parentNode;
    if (!node) return true;
  }
  node = node.nextSibling;
  while (node !== b && node.nodeType === Node.ELEMENT_NODE && node.firstChild) node = node.firstChild;
  return node !== b;
}

// Marked text is copied from the page so formulas, bold and code look as
// there; an orphan's stored quote is rendered as text with its formulas.
export function fillAnnoQuote(box, anno, marks = marksOf(anno.id)) {
  box.replaceChildren();
  if (marks.length) {
    marks.forEach((mark, i) => {
      if (i && apart(marks[i - 1], mark)) box.append(' ');
      for (const child of mark.childNodes) box.append(child.cloneNode(true));
    });
  } else {
    appendStoredQuote(box, textOf(anno.exact));
  }
  tidyQuote(box);
}

function tidyQuote(box) {
  for (const el of box.querySelectorAll('[id]')) el.removeAttribute('id');
  for (const el of box.querySelectorAll('.katex-mathml')) el.remove();
}

function fillStoredQuote(box, quote) {
  box.replaceChildren();
  appendStoredQuote(box, quote);
  tidyQuote(box);
}

function setCount(id, n) {
  const el = $(id);
  if (el) el.textContent = n ? String(n) : '';
}

// The items by highlight id (every item is made here): a selector over
// thousands of items costs more than the change it serves.
const items = new Map();

function listItem(anno, marks) {
  const id = String(anno.id);
  const item = document.createElement('li');
  items.set(id, item);
  item.dataset.anno = id;
  item.style.setProperty('--hl', annoHex(anno.color));
  const quote = document.createElement('div');
  quote.className = 'q';
  fillAnnoQuote(quote, anno, marks);
  item.append(quote);
  const note = textOf(anno.note);
  if (note) {
    const n = document.createElement('div');
    n.className = 'n';
    n.textContent = note;
    item.append(n);
  }
  if (annoState.orphans.has(id)) {
    item.classList.add('orphan');
    const o = document.createElement('div');
    o.className = 'o';
    o.textContent = t('annoOrphan');
    item.append(o);
  }
  item.title = note || textOf(anno.exact);
  return item;
}

// The menus' edit-request items, found once: they are part of the page.
let editItems = null;

// The pane's head and visibility for `count` highlights; false when the
// pane shows nothing. `id`: the one highlight that changed, if only one did.
function syncPane(count, id = null) {
  const prose = $('prose');
  if (prose && id === null) paintAcademicNotes(prose);
  else if (prose) paintAcademicNote(prose, id);
  const doc = activeDoc();
  const show = !AUX && count > 0 && /\S/.test(app.raw);
  setCount('annoCount', show ? count : 0);
  setCount('annoMenuCount', show ? count : 0);
  editItems ??= [...document.querySelectorAll('[data-anno-action="edits"]')];
  for (const el of editItems) el.hidden = !!doc?.ephemeral;
  const pane = $('annoPane');
  if (pane) pane.hidden = !show;
  return show;
}

// The list in reading order, one row a highlight; only the rows near the
// outline's view have items in the page once there are many. Every item in
// the page costs style and layout on each change of the list, so thousands
// of them made each change wait for hundreds of milliseconds.
const rows = [];
const ALL_BELOW = 240;
// Pixels of items kept beyond each edge of the view, and the height taken
// for an item not yet measured.
const BUFFER_PX = 800;
const GUESS_PX = 52;
const MIN_ROWS = 24;
const heights = new Map();
const shown = { from: 0, to: 0 };

const rowHeight = (row) => heights.get(row.id) ?? GUESS_PX;
const span = (from, to) => {
  let sum = 0;
  for (let i = from; i < to; i += 1) sum += rowHeight(rows[i]);
  return sum;
};

// The rows [from, to) that meet the outline's view, with a margin; all of
// them while they are few.
function rowsInView(list) {
  if (rows.length <= ALL_BELOW) return { from: 0, to: rows.length };
  const toc = $('tocPane');
  let top = 0;
  let height = innerHeight;
  if (toc) {
    top = toc.getBoundingClientRect().top - list.getBoundingClientRect().top;
    height = toc.clientHeight || innerHeight;
  }
  let from = 0;
  let y = 0;
  while (from < rows.length && y + rowHeight(rows[from]) <= top - BUFFER_PX) y += rowHeight(rows[from++]);
  let to = from;
  while (to < rows.length && (y < top + height + BUFFER_PX || to - from < MIN_ROWS)) y += rowHeight(rows[to++]);
  return { from, to };
}

function setPad(list, side, px) {
  const value = px ? `${px}px` : '';
  if (list.style[side] !== value) list.style[side] = value;
}

// The page holds the items of rows [from, to), in order, each made once;
// items that stay are not touched, so a change moves only what it must.
function showRows(list, { from, to }) {
  Object.assign(shown, { from, to });
  const want = rows.slice(from, to).map((row) => items.get(row.id) ?? listItem(row.anno, row.marks));
  const keep = new Set(want);
  for (const child of [...list.children]) {
    if (keep.has(child)) continue;
    child.remove();
    if (rows.length > ALL_BELOW) items.delete(child.dataset.anno);
  }
  let cursor = list.firstChild;
  for (const item of want) {
    if (item === cursor) cursor = cursor.nextSibling;
    else list.insertBefore(item, cursor);
  }
  setPad(list, 'paddingTop', rows.length > ALL_BELOW ? span(0, from) : 0);
  setPad(list, 'paddingBottom', rows.length > ALL_BELOW ? span(to, rows.length) : 0);
  if (rows.length > ALL_BELOW) measureSoon();
}

// Heights are read once the engine lays the items out for its frame anyway.
let measuring = 0;
function measureSoon() {
  if (measuring) return;
  measuring = requestAnimationFrame(() => {
    measuring = 0;
    const list = $('annoList');
    if (!list || rows.length <= ALL_BELOW) return;
    for (const item of list.children) heights.set(item.dataset.anno, item.offsetHeight + 2);
    setPad(list, 'paddingTop', span(0, shown.from));
    setPad(list, 'paddingBottom', span(shown.to, rows.length));
  });
}

let following = 0;
function onOutlineScroll() {
  if (following || rows.length <= ALL_BELOW) return;
  following = requestAnimationFrame(() => {
    following = 0;
    const list = $('annoList');
    if (list && rows.length > ALL_BELOW) showRows(list, rowsInView(list));
  });
}

let watching = false;
function watchOutline() {
  if (watching) return;
  watching = true;
  $('tocPane')?.addEventListener('scroll', onOutlineScroll, { passive: true });
}

// `byId`: each highlight's marks, in the order of their first marks, when
// the caller has them at hand.
export function renderAnnoList(byId = marksById()) {
  const list = $('annoList');
  const annos = orderedAnnotations(undefined, byId);
  const show = syncPane(annos.length);
  if (!list) return;
  // An empty list stays empty without reading the outline's scroll, which
  // would lay out a document still being made.
  if (!show && !list.firstChild) return;
  const toc = $('tocPane');
  const scroll = toc ? toc.scrollTop : 0;
  items.clear();
  rows.length = 0;
  if (show) for (const anno of annos) rows.push({ id: String(anno.id), anno, marks: byId.get(String(anno.id)) ?? [] });
  // Read while the old items still hold the outline's scroll.
  const view = rowsInView(list);
  list.replaceChildren();
  if (show) watchOutline();
  showRows(list, view);
  if (toc) toc.scrollTop = scroll;
}

const rowIndex = (id) => rows.findIndex((row) => row.id === String(id));

// Where a highlight whose first mark is `first` goes among the rows, which
// stand in document order with the orphans last: before the first row whose
// own first mark follows it (or the first orphan).
function rowAfter(first) {
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const kept = rows[mid].marks[0];
    const other = !kept || kept.isConnected ? kept : marksOf(rows[mid].id)[0];
    const follows = !other || !!(first.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING);
    if (follows) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The rows shown after row `at` came (+1) or went (-1): the items in view
// stay where they are.
function shiftShown(at, by) {
  if (rows.length <= ALL_BELOW) return { from: 0, to: rows.length };
  let { from, to } = shown;
  if (at < from) from += by;
  if (at < to || (by > 0 && at === to)) to += by;
  return { from: Math.max(0, from), to: Math.min(rows.length, Math.max(from, to)) };
}

// One highlight added or changed, out of `count`: only its item is built,
// so thousands of highlights cost no more than one.
export function renderAnnoItem(anno, count, marks = marksOf(anno.id)) {
  const list = $('annoList');
  if (!list || !rows.length || !syncPane(count, anno.id)) {
    renderAnnoList();
    return;
  }
  const id = String(anno.id);
  const row = { id, anno, marks };
  const at = rowIndex(id);
  const old = items.get(id);
  items.delete(id);
  heights.delete(id);
  if (at >= 0) {
    rows[at] = row;
    if (old?.parentNode === list) old.replaceWith(listItem(anno, marks));
    if (rows.length > ALL_BELOW) measureSoon();
    return;
  }
  const place = marks.length ? rowAfter(marks[0]) : rows.length;
  rows.splice(place, 0, row);
  showRows(list, shiftShown(place, 1));
}

export function dropAnnoItem(id, count) {
  const list = $('annoList');
  if (!list || !syncPane(count, id)) {
    renderAnnoList();
    return;
  }
  const at = rowIndex(id);
  items.get(String(id))?.remove();
  items.delete(String(id));
  heights.delete(String(id));
  if (at < 0) return;
  rows.splice(at, 1);
  showRows(list, shiftShown(at, -1));
}
