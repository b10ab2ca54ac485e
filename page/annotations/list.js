// The list of the document's highlights under the outline.
import { $ } from '../core/dom.js';
import { AUX, app } from '../core/state.js';
import { t } from '../i18n/i18n.js';
import { paintAcademicNotes } from '../reading/academic.js';
import { activeDoc } from '../docs/state.js';
import { annoState, annoHex, textOf } from './store.js';
import { marksOf, marksById, orderedAnnotations } from './order.js';

// Dollar-delimited pieces of a stored quote: $$…$$ before $…$.
const MATH_PIECES = /\$\$([^$]+)\$\$|\$([^$\n]+)\$/g;

function appendStoredQuote(box, quote) {
  const { katex } = globalThis;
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
  for (const el of box.querySelectorAll('[id]')) el.removeAttribute('id');
  for (const el of box.querySelectorAll('.katex-mathml')) el.remove();
}

function setCount(id, n) {
  const el = $(id);
  if (el) el.textContent = n ? String(n) : '';
}

// Each item's first mark, so placing an item compares marks instead of
// searching the page for them; and the items by highlight id (every item is
// made here), since a selector over thousands of items costs more than the
// change it serves.
const firstMarks = new WeakMap();
const items = new Map();

function listItem(anno, marks) {
  const id = String(anno.id);
  const item = document.createElement('li');
  if (marks.length) firstMarks.set(item, marks[0]);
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
// pane shows nothing.
function syncPane(count) {
  const prose = $('prose');
  if (prose) paintAcademicNotes(prose);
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

export function renderAnnoList() {
  const list = $('annoList');
  const byId = marksById();
  const annos = orderedAnnotations(undefined, byId);
  const show = syncPane(annos.length);
  if (!list) return;
  // An empty list stays empty without reading the outline's scroll, which
  // would lay out a document still being made.
  if (!show && !list.firstChild) return;
  const toc = $('tocPane');
  const scroll = toc ? toc.scrollTop : 0;
  list.replaceChildren();
  items.clear();
  if (show) list.append(...annos.map((anno) => listItem(anno, byId.get(String(anno.id)) ?? [])));
  if (toc) toc.scrollTop = scroll;
}

function itemOf(list, id) {
  const item = items.get(String(id));
  return item?.parentNode === list ? item : null;
}

// Where a highlight whose first mark is `first` goes among the items, which
// stand in document order with the orphans last: the first item whose own
// first mark follows it (or the first orphan).
function itemAfter(list, first) {
  const rows = [...list.children];
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    // An item made without marks is an orphan's.
    const kept = firstMarks.get(rows[mid]);
    const other = !kept || kept.isConnected ? kept : marksOf(rows[mid].dataset.anno)[0];
    const follows = !other || !!(first.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING);
    if (follows) hi = mid;
    else lo = mid + 1;
  }
  return rows[lo] ?? null;
}

// One highlight added or changed, out of `count`: only its item is built,
// so thousands of highlights cost no more than one.
export function renderAnnoItem(anno, count, marks = marksOf(anno.id)) {
  const list = $('annoList');
  if (!list || !list.firstChild || !syncPane(count)) {
    renderAnnoList();
    return;
  }
  const old = itemOf(list, anno.id);
  const item = listItem(anno, marks);
  if (old) old.replaceWith(item);
  else if (marks.length) list.insertBefore(item, itemAfter(list, marks[0]));
  else list.append(item);
}

export function dropAnnoItem(id, count) {
  const list = $('annoList');
  if (!list || !syncPane(count)) {
    renderAnnoList();
    return;
  }
  itemOf(list, id)?.remove();
  items.delete(String(id));
}
