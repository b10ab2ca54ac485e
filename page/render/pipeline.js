// Markdown text in, sanitised HTML out; then the enhancement chain that every
// render applies to a freshly filled root, in its fixed order.
import '../vendor/purify.min.js';
import { hook } from '../core/hooks.js';
import { markedHtml, beginHtmlParse } from './markdown.js';
import { typesetMath } from './math.js';
import { t } from '../i18n/i18n.js';
import { enhanceDiagrams, findDiagrams, drawFoundDiagrams } from './diagrams.js';
import { bindCodeCopies, enhanceKeywordCopies, enhanceCopyBlocks, mayHoldCopyBlocks, titleInlineCode } from './code.js';
import { wireProseLinks, markOutsideLinks } from './links.js';
import { buildThemeTryCards } from './tryon-cards.js';

const { DOMPurify } = globalThis;

export { footnotes, longText, nesting, tooDeeplyNested, stripFrontMatter, footnotesHtml } from './markdown.js';

// Ids and names written by a document get ID_PREFIX, so that no document can
// take over an id of the page's own elements (or clobber a global through a
// name); in-document links are resolved against the prefixed ids by
// wireProseLinks.
const SANITIZE = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'base', 'link', 'meta'],
  FORBID_ATTR: ['style'],
  ALLOW_DATA_ATTR: false,
  SANITIZE_NAMED_PROPS: true,
};

// The sanitiser hands back the nodes it checked: inserting them skips a
// serialisation and a second parse of a long document, and what is inserted
// is exactly what was checked.
const SANITIZE_TO_DOM = { ...SANITIZE, RETURN_DOM_FRAGMENT: true };

// A later slice stands in the middle of the document's body: a comment or
// white space at its start stays where it is, as in the one-shot parse.
const SANITIZE_MIDWAY = { ...SANITIZE_TO_DOM, FORCE_BODY: true };

export function sanitize(html) {
  return DOMPurify.sanitize(html, SANITIZE);
}

// A parse made in slices: `next(bytes)` answers the following blocks of about
// that much text as a sanitised fragment, and `into`: the list element,
// written by an earlier slice, that the fragment's first list goes on with
// (see continueList). The slices' fragments, joined, are the one-shot
// parse's. A slice may also be written elsewhere, from the same text
// (parse-ahead.js): `take(part, bytes)` sanitises it in its turn. The page's
// own parse is then let go, and made again up to there should the page have
// to write a slice after all.
// `guess`: the first slice guesses the definitions further on, and a later
// slice may say `wrongGuess` (see beginHtmlParse).
export function beginParse(md, { welcome = false, guess = false } = {}) {
  let parse = beginHtmlParse(md, { welcome, guess });
  const sizes = [];
  let done = false;
  // The list element a slice left open.
  let open = null;
  const taken = (part, bytes) => {
    sizes.push(bytes);
    done = part.done;
    const into = part.into ? open : null;
    // Only the first slice starts the document's body.
    const fragment = DOMPurify.sanitize(part.html, sizes.length > 1 ? SANITIZE_MIDWAY : SANITIZE_TO_DOM);
    frameTables(fragment);
    if (part.leftOpen === 'new') open = fragment.lastElementChild;
    else if (!part.leftOpen) open = null;
    return { fragment, headings: part.headings, made: part.made, into, wrongGuess: part.wrongGuess };
  };
  return {
    md,
    welcome,
    guess,
    // The size asked of every slice so far.
    sizes,
    get done() { return done; },
    next(bytes) {
      if (!parse) {
        parse = beginHtmlParse(md, { welcome, guess });
        for (const size of sizes) parse.next(size);
      }
      return taken(parse.next(bytes), bytes);
    },
    take(part, bytes) {
      parse = null;
      return taken(part, bytes);
    },
  };
}

// Puts the items of a slice that goes on with a list (`into`, answered by
// the parse) into that list, where the one-shot parse has them. The slice's
// first element is the list's next run of items, written as a list of its
// own; its line breaks around them are the list's own, already there.
export function continueList(into, fragment) {
  const part = fragment.firstElementChild;
  const lead = part.firstChild;
  if (lead?.nodeType === Node.TEXT_NODE && lead.data === '\n') lead.remove();
  into.append(...part.childNodes);
  const after = part.nextSibling;
  if (after?.nodeType === Node.TEXT_NODE) {
    if (after.data === '\n') after.remove();
    else if (after.data.startsWith('\n')) after.deleteData(0, 1);
  }
  part.remove();
  hook('decorateListRun', into);
}

// `welcome`: the welcome document may link to the reading-theme try-on.
export function parseToHtml(md, { welcome = false } = {}) {
  const { fragment, headings } = parseToFragment(md, { welcome });
  const box = document.createElement('div');
  box.append(fragment);
  return { html: box.innerHTML, headings };
}

// The same, as a fragment of sanitised nodes ready to insert.
export function parseToFragment(md, { welcome = false } = {}) {
  const { html, headings } = markedHtml(md, welcome);
  const fragment = DOMPurify.sanitize(html, SANITIZE_TO_DOM);
  frameTables(fragment);
  return { fragment, headings };
}

// The library frames the tables it writes; a table written as HTML in the
// document gets the same frame here, so that no table, however wide, can
// widen the reading column.
export function frameTables(root) {
  for (const table of root.querySelectorAll('table')) {
    if (table.parentNode.classList?.contains('table-scroll')) continue;
    const frame = document.createElement('div');
    frame.className = 'table-scroll';
    table.replaceWith(frame);
    frame.append(table);
  }
}

const ALERT = /^\s*\[!(note|tip|important|warning|caution)\]\s*/i;

function enhanceCallouts(root) {
  for (const quote of root.querySelectorAll('blockquote')) {
    const first = quote.firstElementChild;
    if (!first || first.tagName !== 'P') continue;
    const m = ALERT.exec(first.textContent);
    if (!m) continue;
    const kind = m[1].toLowerCase();
    const lead = first.firstChild;
    if (lead && lead.nodeType === Node.TEXT_NODE) lead.textContent = lead.textContent.replace(ALERT, '');
    if (!first.textContent.trim() && !first.querySelector('img')) first.remove();
    quote.classList.add('alert', `alert-${kind}`);
    const title = document.createElement('div');
    title.className = 'alert-title';
    title.dataset.i18n = `alert_${kind}`;
    title.textContent = t(`alert_${kind}`);
    quote.prepend(title);
  }
}

// Only an image that stands alone in its paragraph is centred as a block; one
// inside a line of text stays in the line.
function markLoneImages(root) {
  for (const img of root.querySelectorAll('p > img')) {
    const p = img.parentElement;
    p.classList.toggle('image-alone', p.childElementCount === 1 && !p.textContent.trim());
  }
}

export function enhanceRichBlocks(root) {
  typesetMath(root);
  enhanceCallouts(root);
  markLoneImages(root);
}

const BLOCK_TAGS = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'BLOCKQUOTE', 'PRE', 'TABLE', 'HR', 'DIV']);

export function wrapBlocks(root) {
  for (const child of root.children) {
    if (BLOCK_TAGS.has(child.tagName)) child.classList.add('block');
  }
}

// Only direct children of the root (or of a slice about to join it) are
// reading blocks: a block moved into a copy block, or a class "block" written
// into the document, loses the mark.
export function normalizeBlockClasses(root = document.getElementById('prose')) {
  if (!root) return;
  for (const el of root.querySelectorAll('.block')) {
    if (el.parentNode !== root) el.classList.remove('block');
  }
}

const SHORT_HEADERS = new Set(['镜头', '镜头号', '镜头编号', '序号', '编号', '时长', '时间', 'shot', 'id', 'no', 'no.', 'duration', 'time']);

export function markShortColumns(root) {
  for (const th of root.querySelectorAll('th')) {
    if (!SHORT_HEADERS.has(th.textContent.trim().toLowerCase())) continue;
    const table = th.closest('table');
    const index = th.cellIndex;
    const rows = table ? [...table.querySelectorAll(':scope > tbody > tr')] : [];
    const narrow = rows.every((row) => (row.cells[index]?.textContent.trim() ?? '').length <= 8);
    th.classList.toggle('column-short', narrow);
  }
}

export { mdToPlain } from './plain.js';
export { mathFor } from './math.js';
// The chain's other steps, so that a caller needs this one module.
export { bindCodeCopies, enhanceKeywordCopies, enhanceCopyBlocks, copyText, cleanCopy } from './code.js';
export { enhanceDiagrams, drawDiagrams, diagrams } from './diagrams.js';
export { wireProseLinks, markOutsideLinks } from './links.js';

// The steps that concern each block alone.
function enhanceBlocks(root) {
  enhanceRichBlocks(root);
  wrapBlocks(root);
  markShortColumns(root);
  bindCodeCopies(root);
}

// A document made in slices: every step that concerns a block alone is done
// on its slice before the slice joins the document, so that the end of the
// making changes nothing across the whole document (which would have the
// engine restyle and lay out all of it in one task). What one slice passes
// to the next lives here.
export function beginSlices(root, source) {
  return { first: true, copyBlocks: false, decor: hook('decorateStart', root, source) ?? { inSection: false } };
}

// The same on a slice of sanitised nodes before it joins the document.
export function enhanceSlice(root, slices = beginSlices(null, '')) {
  for (const note of root.querySelectorAll('p.long-text-note')) {
    note.dataset.i18n = 'longParagraph';
    note.textContent = t('longParagraph');
  }
  enhanceBlocks(root);
  markOutsideLinks(root);
  findDiagrams(root, { fresh: slices.first });
  normalizeBlockClasses(root);
  titleInlineCode(root);
  slices.copyBlocks ||= mayHoldCopyBlocks(root);
  hook('decorateSlice', root, slices.decor);
  slices.first = false;
}

// The steps that look across blocks, once a document is whole. `slices`: the
// document was made in slices (enhanceSlice), whose own steps are done.
export function enhanceWhole(root, { source = '', welcome = false, slices = null } = {}) {
  if (slices) drawFoundDiagrams();
  else enhanceDiagrams(root);
  enhanceKeywordCopies(root);
  const boxes = !slices || slices.copyBlocks ? enhanceCopyBlocks(root) : [];
  if (welcome) buildThemeTryCards(root);
  if (!slices || boxes.length || welcome) normalizeBlockClasses(root);
  if (slices && boxes.length) hook('clearBlockMarks', boxes);
  hook('applyAnnotations', root);
  hook('decorateReading', root, source, { blocksDecorated: !!slices && !boxes.length && !welcome, decor: slices?.decor });
}

// The whole chain on a root just filled from parseToFragment (or parseToHtml).
//   source: the document's Markdown text (for the reading decorations)
//   scrollRoot: the element in-document links scroll
//   welcome: the root shows the welcome document (theme try-on cards)
export function enhance(root, { source = '', scrollRoot = null, welcome = false } = {}) {
  enhanceBlocks(root);
  enhanceWhole(root, { source, welcome });
  wireProseLinks(root, { scrollRoot, welcome });
}
