// Paper: the @page rule of the chosen sheet, the print layout switched on
// before anything is measured, and the academic theme's printed line
// numbers and margin notes.
import { $ } from '../core/dom.js';
import { AUX, LS, app, storage } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { diagrams, freezeDiagrams } from '../render/diagrams.js';
import { making } from '../reader/reader.js';
import { readingWalker, atomBox } from '../reading/lines.js';
import { holdReadingForPrint, refreshReading } from '../reading/framework.js';
import { annoStore, annoKey } from '../annotations/store.js';
import { printGeometry, cornerFileName, paperColours } from './geometry.js';
import { corner, cssString } from './byline.js';

const FAINT_FONTS = '"Inter", "Noto Sans SC", "Microsoft YaHei", sans-serif';
const LINE_PX = 6;
const FIRST_CHAR_SLACK_PX = 3;
const NOTE_GAP_PX = 6;

export const printLayout = { state: null };

function storedOptions() {
  return {
    size: storage.getItem(LS.pdfSize) || 'A4',
    margin: storage.getItem(LS.pdfMargin) || 'normal',
    pages: (storage.getItem(LS.pdfHeader) || '1') === '1',
  };
}

// The @page text for one set of options; also sets the root's print
// geometry. Neither renders nor prints.
export function applyPrintCSS(options) {
  const given = options && typeof options === 'object' ? options : AUX?.options && typeof AUX.options === 'object' ? AUX.options : null;
  const stored = storedOptions();
  const size = given?.size || stored.size;
  const compact = (given?.margin || stored.margin) === 'compact';
  const pages = given && typeof given.pages === 'boolean' ? given.pages : stored.pages;
  const geometry = printGeometry(size, compact);
  const root = document.documentElement;
  root.style.setProperty('--print-content-width', geometry.width);
  root.style.setProperty('--print-content-height', geometry.height);
  root.dataset.printWidth = geometry.widthClass;
  const [paper, ink, faint] = paperColours(app.reading, app.theme);
  const name = cornerFileName(app.filename, geometry.phone);
  const rule = [
    `@page { size: ${geometry.pageSize}; margin: ${geometry.margin};`,
    paper ? ` background: ${paper};` : '',
    ` @top-left { ${corner(ink, 6.2, '500 7pt')} vertical-align: bottom; padding-bottom: 7mm; }`,
    ` @top-right { content: ${cssString(name)}; font: 7pt ${FAINT_FONTS}; color: ${faint}; text-align: right; vertical-align: bottom; padding-bottom: 7mm; white-space: nowrap; }`,
    ` @bottom-left { ${corner(faint, 5, '6.5pt')} vertical-align: top; padding-top: 7mm; }`,
    ` @bottom-right { content: ${pages ? 'counter(page) " / " counter(pages)' : 'none'}; font: 7pt system-ui; color: ${ink}; text-align: right; vertical-align: top; padding-top: 7mm; }`,
    ' }',
  ].join('');
  const style = $('printSizeStyle');
  if (style) style.textContent = rule;
}

const mediaHas = (rule, word) => new RegExp(`\\b${word}\\b`, 'i').test(rule.media?.mediaText || '');

// Paper-only rules, copied out of their print blocks.
function mirrorText(rules, printing) {
  const parts = [];
  for (const rule of rules) {
    let text = '';
    if (rule instanceof CSSMediaRule) {
      if (mediaHas(rule, 'print')) text = mirrorText(rule.cssRules, true);
      else if (mediaHas(rule, 'screen')) text = '';
      else if (printing) text = `@media ${rule.conditionText}{${mirrorText(rule.cssRules, true)}}`;
    } else if (rule instanceof CSSSupportsRule) {
      const inner = mirrorText(rule.cssRules, printing);
      if (inner) text = `@supports ${rule.conditionText}{${inner}}`;
    } else if (printing) {
      text = rule.cssText;
    }
    if (text) parts.push(text);
  }
  return parts.join('\n');
}

function muteScreen(rules, muted) {
  for (const rule of rules) {
    if (rule instanceof CSSMediaRule && !mediaHas(rule, 'print') && mediaHas(rule, 'screen')) {
      muted.push([rule, rule.media.mediaText]);
      rule.media.mediaText = 'not all';
    }
    if (rule.cssRules) muteScreen(rule.cssRules, muted);
  }
}

export function preparePrintLayout() {
  if (printLayout.state) return;
  const texts = [];
  const muted = [];
  for (const sheet of document.styleSheets) {
    let rules;
    try { rules = sheet.cssRules; } catch { continue; }
    if (!rules) continue;
    texts.push(mirrorText(rules, false));
    muteScreen(rules, muted);
  }
  const mirror = document.createElement('style');
  mirror.dataset.printMirror = '';
  mirror.textContent = texts.filter(Boolean).join('\n');
  document.body.append(mirror);
  printLayout.state = { mirror, muted };
  document.documentElement.classList.add('print-layout');
  holdReadingForPrint();
}

export function clearPrintReadingLines() {
  const parents = new Set();
  for (const el of document.querySelectorAll('.academic-print-number, .academic-print-note')) {
    if (el.parentNode) parents.add(el.parentNode);
    el.remove();
  }
  for (const el of document.querySelectorAll('.print-long-word')) {
    if (el.parentNode) parents.add(el.parentNode);
    el.replaceWith(...el.childNodes);
  }
  for (const parent of parents) parent.normalize();
  for (const el of document.querySelectorAll('.print-split')) el.classList.remove('print-split');
}

// A code block moved whole to the next sheet leaves the space it would have
// taken empty: one taller than a quarter of a sheet may split between its
// lines instead.
const SPLIT_SHARE = 0.25;
// Paper is set at 90 CSS pixels to the inch.
const MM_PX = 90 / 25.4;

export function markSplitBlocks(root) {
  const sheet = parseFloat(document.documentElement.style.getPropertyValue('--print-content-height')) * MM_PX;
  if (!(sheet > 0)) return;
  const tall = [...root.querySelectorAll('pre.copy-block')].filter((pre) => pre.offsetHeight > sheet * SPLIT_SHARE);
  for (const pre of tall) pre.classList.add('print-split');
}

// A word in a table cell that is wider than an even share of its table
// may break anywhere; every other word stays whole. A break allowed inside
// every word lets the table squeeze short columns down to a letter.
export function markLongWords(root) {
  const range = document.createRange();
  const found = [];
  for (const table of root.querySelectorAll('table')) {
    const columns = Math.max(1, ...[...table.rows].map((row) => row.cells.length));
    const share = (table.parentElement || root).clientWidth / columns;
    for (const cell of table.querySelectorAll('th, td')) {
      const style = getComputedStyle(cell);
      const room = share - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
      // No glyph is wider than about an em: a shorter word always fits.
      const fits = Math.floor(room / (parseFloat(style.fontSize) || 16));
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const match of node.data.matchAll(/\S+/g)) {
          if (match[0].length <= fits) continue;
          range.setStart(node, match.index);
          range.setEnd(node, match.index + match[0].length);
          let width = 0;
          for (const rect of range.getClientRects()) width += rect.width;
          if (width > room) found.push([node, match.index, match.index + match[0].length]);
        }
      }
    }
  }
  // Wrapped from the end of each node, so earlier offsets still hold.
  for (const [node, start, end] of found.reverse()) {
    const word = node.splitText(start);
    word.splitText(end - start);
    const span = document.createElement('span');
    span.className = 'print-long-word';
    word.replaceWith(span);
    span.append(word);
  }
}

export function restorePrintLayout() {
  clearPrintReadingLines();
  const state = printLayout.state;
  if (state) {
    state.mirror.remove();
    for (const [rule, media] of state.muted) rule.media.mediaText = media;
    printLayout.state = null;
  }
  document.documentElement.classList.remove('print-layout');
  refreshReading();
}

function lastRect(range) {
  const rects = range.getClientRects();
  return rects[rects.length - 1] || null;
}

// One range reads every box: the engine keeps each live range up to date at
// every later change of the tree, and a range per printed line made the
// numbering of a long paper slow.
const probe = document.createRange();

// The first character of the line whose centre is y, by bisection.
function firstOnLine(node, y) {
  let lo = 0;
  let hi = node.data.length;
  while (lo < hi) {
    const mid = Math.floor((lo + hi) / 2);
    probe.setStart(node, 0);
    probe.setEnd(node, mid + 1);
    const rect = lastRect(probe);
    if (rect && rect.top + rect.height / 2 < y - FIRST_CHAR_SLACK_PX) lo = mid + 1;
    else hi = mid;
  }
  const code = node.data.charCodeAt(lo);
  if (lo > 0 && code >= 0xdc00 && code <= 0xdfff) lo -= 1;
  while (lo < node.data.length) {
    probe.setStart(node, lo);
    probe.setEnd(node, Math.min(node.data.length, lo + 1));
    const rect = probe.getBoundingClientRect();
    if (rect.width > 0 && rect.top + rect.height / 2 >= y - FIRST_CHAR_SLACK_PX && /\S/.test(node.data[lo])) break;
    lo += 1;
  }
  return lo;
}

export function lineSamples(root) {
  const samples = [];
  const walker = readingWalker(root);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      const box = atomBox(node);
      if (box.width && box.height) samples.push({ node, y: box.top + box.height / 2, x: box.left, item: true });
      continue;
    }
    probe.selectNodeContents(node);
    for (const rect of [...probe.getClientRects()]) {
      if (!rect.width || !rect.height) continue;
      const y = rect.top + rect.height / 2;
      const offset = firstOnLine(node, y);
      if (offset < node.data.length) samples.push({ node, offset, y, x: rect.left });
    }
  }
  // Lets go of the last node read.
  probe.setStart(document, 0);
  probe.collapse(true);
  samples.sort((a, b) => a.y - b.y || a.x - b.x);
  const lines = [];
  for (const sample of samples) {
    const line = lines[lines.length - 1];
    if (!line || sample.y - line.y > LINE_PX) lines.push(sample);
    else if (sample.x < line.x) lines[lines.length - 1] = sample;
  }
  return lines;
}

export function numberLabel(n, className = 'academic-print-number') {
  const label = document.createElement('span');
  label.className = className;
  label.setAttribute('aria-hidden', 'true');
  label.textContent = String(n);
  return label;
}

export function placeLabel(line, label) {
  const { node } = line;
  if (!line.item) {
    const rest = line.offset > 0 ? node.splitText(line.offset) : node;
    rest.before(label);
  } else if (node.tagName === 'TR') {
    const cell = node.cells[0] || node;
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (/\S/.test(n.data) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
    });
    const text = walker.nextNode();
    if (text) text.before(label);
    else cell.prepend(label);
  } else if (node.matches('.math-display, .katex-display')) {
    node.prepend(label);
  } else {
    node.before(label);
  }
}

const px = (value) => `${value.toFixed(2)}px`;

export function printReadingLines() {
  clearPrintReadingLines();
  preparePrintLayout();
  const root = $('prose');
  if (root) {
    markLongWords(root);
    markSplitBlocks(root);
  }
  const widthClass = document.documentElement.dataset.printWidth;
  if (!root || app.reading !== 'academic' || widthClass === 'phone') return;
  const lines = lineSamples(root);
  const labels = [];
  for (let i = lines.length - 1; i >= 0; i -= 1) {
    const label = numberLabel(i + 1);
    placeLabel(lines[i], label);
    labels.push([label, lines[i].y]);
  }
  const style = getComputedStyle(root);
  const pad = parseFloat(style.paddingLeft) || 0;
  const column = root.getBoundingClientRect();
  const gutter = column.left + Math.max(pad - 8, 20);
  const moves = labels.map(([label, y]) => {
    const box = label.getBoundingClientRect();
    const parent = label.offsetParent || root;
    const base = parent.getBoundingClientRect().left + parent.clientLeft;
    return [label, y - (box.top + box.height / 2), gutter - box.width - base];
  });
  for (const [label, top, left] of moves) {
    label.style.marginTop = px(top);
    label.style.left = px(left);
  }
  printAcademicNotes(root);
}

export function printAcademicNotes(root) {
  if (document.documentElement.dataset.printWidth !== 'wide') return;
  const firstMarks = new Map();
  for (const mark of root.querySelectorAll('mark.anno')) {
    if (mark.dataset.anno && !firstMarks.has(mark.dataset.anno)) firstMarks.set(mark.dataset.anno, mark);
  }
  const notes = [];
  for (const anno of annoStore.list(annoKey())) {
    const mark = firstMarks.get(String(anno?.id));
    const text = typeof anno?.note === 'string' ? anno.note : '';
    if (!mark || !text) continue;
    const note = document.createElement('span');
    note.className = 'academic-print-note';
    note.setAttribute('aria-hidden', 'true');
    note.dataset.color = mark.dataset.color || 'yellow';
    note.textContent = text;
    mark.before(note);
    notes.push(note);
  }
  if (!notes.length) return;
  const style = getComputedStyle(root);
  const column = root.getBoundingClientRect().right - (parseFloat(style.paddingRight) || 0) + 8;
  const measured = notes.map((note) => ({
    note,
    rect: note.getBoundingClientRect(),
    parent: (note.offsetParent || root).getBoundingClientRect(),
  })).sort((a, b) => a.rect.top - b.rect.top);
  let bottom = -Infinity;
  const moves = measured.map(({ note, rect, parent }) => {
    const top = Math.max(rect.top, bottom + NOTE_GAP_PX);
    bottom = top + rect.height;
    return [note, top - rect.top, column - parent.left];
  });
  for (const [note, top, left] of moves) {
    note.style.marginTop = px(top);
    note.style.left = px(left);
  }
}

// The export window is never shown, so it paints no frames and a document
// made in slices (one per frame) would never be whole: it is made at once.
if (AUX && AUX.role === 'pdf') making.from = Infinity;

const EXPORT_WAIT_MS = 8000;
const SETTLE_MS = 50;

function imageSettled(img) {
  return new Promise((resolve) => {
    img.addEventListener('load', resolve, { once: true });
    img.addEventListener('error', resolve, { once: true });
  });
}

// The export window: lay out, wait for what still loads (8 s at most),
// stop the diagrams where they are, number the lines and tell the shell the
// page is ready to print.
export async function exportStart() {
  try {
    await making.whole;
    preparePrintLayout();
    const images = [...($('prose')?.querySelectorAll('img') || [])].filter((img) => !img.complete);
    let timer = 0;
    await Promise.race([
      Promise.all([document.fonts?.ready, diagrams.pending, ...images.map(imageSettled)].map((p) => Promise.resolve(p).catch(() => {}))),
      new Promise((resolve) => { timer = setTimeout(resolve, EXPORT_WAIT_MS); }),
    ]);
    clearTimeout(timer);
    freezeDiagrams();
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    printReadingLines();
    await invoke('pdf_ready');
  } catch (error) {
    console.error('The export page could not get ready', error);
  }
}

export function bindPrintEvents() {
  window.addEventListener('beforeprint', printReadingLines);
  window.addEventListener('afterprint', restorePrintLayout);
}
