// The card of an image capture: a copy of the selected blocks with their
// ancestors, a foot with the signature and the document's name, and in the
// academic theme the page's line, section and equation numbers and notes.
import { $ } from '../core/dom.js';
import { app } from '../core/state.js';
import { t } from '../i18n/i18n.js';
import { readingStates } from '../reading/framework.js';
import { annoStore, annoKey } from '../annotations/store.js';
import { byline } from './byline.js';
import { readingWalker, atomBox } from '../reading/lines.js';
import { lineSamples, numberLabel, placeLabel } from './print.js';

const DROPPED = 'button, .fn-back, .academic-lines, .academic-notes, .academic-print-number, [hidden]';
const STATE_CLASSES = ['is-focus', 'is-target', 'copied', 'enter'];
const GUTTER_PX = 36;
const NOTE_GAP_PX = 8;

function foot() {
  const el = document.createElement('div');
  el.className = 'capture-foot';
  const name = app.filename || t('untitled');
  const value = byline();
  if (value.mode === 'none') {
    const span = document.createElement('span');
    span.textContent = name;
    el.append(span);
    return el;
  }
  if (value.mode === 'quorvale') {
    const mark = $('captureMark');
    if (mark) el.append(mark.content.cloneNode(true));
  }
  const bold = document.createElement('b');
  bold.textContent = value.mode === 'custom' ? value.text : 'Quorvale';
  const span = document.createElement('span');
  span.textContent = `· ${name}`;
  el.append(bold, span);
  return el;
}

export function captureCard(range) {
  const prose = $('prose');
  let common = range.commonAncestorContainer;
  if (common.nodeType !== Node.ELEMENT_NODE) common = common.parentElement;
  const chain = [];
  for (let el = common; el && el !== prose && prose.contains(el); el = el.parentElement) chain.unshift(el);
  const card = document.createElement('div');
  card.className = 'capture-card';
  const body = document.createElement('div');
  body.className = 'prose capture-prose';
  let inner = body;
  for (const el of chain) {
    const copy = el.cloneNode(false);
    inner.append(copy);
    inner = copy;
  }
  inner.append(range.cloneContents());
  for (const el of body.querySelectorAll(DROPPED)) el.remove();
  for (const el of body.querySelectorAll('mark.anno')) el.classList.remove('is-on', 'flash');
  for (const el of body.querySelectorAll('.sel-in')) el.classList.remove('sel-in');
  for (const el of body.querySelectorAll(STATE_CLASSES.map((c) => `.${c}`).join(','))) el.classList.remove(...STATE_CLASSES);
  if (app.reading === 'typewriter') {
    const defs = $('readingInkDefs');
    if (defs) card.append(defs.cloneNode(true));
  }
  card.append(body);
  for (const el of body.querySelectorAll(':scope > :is(h1, h2, p)')) el.classList.add('ink-visible');
  card.append(foot());
  return card;
}

function measuredLines() {
  const prose = $('prose');
  const positions = prose && readingStates.get(prose)?.positions;
  return app.reading === 'academic' && positions?.length ? { prose, positions } : null;
}

// The 1-based page line nearest to a box's middle; the earlier line wins a tie.
function pageLineOf(box, { prose, positions }) {
  const y = box.top + box.height / 2 - prose.getBoundingClientRect().top;
  let best = 0;
  positions.forEach((p, i) => {
    if (Math.abs(p - y) < Math.abs(positions[best] - y)) best = i;
  });
  return best + 1;
}

// The page line of the range's first line (academic theme), else 0.
export function captureLineNumber(range) {
  const measured = measuredLines();
  if (!measured) return 0;
  const box = [...range.getClientRects()].find((r) => r.width && r.height);
  return box ? pageLineOf(box, measured) : 0;
}

function itemsOf(walker, keep = () => true) {
  const items = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const verdict = keep(node);
    if (verdict === 'stop') break;
    if (verdict) items.push(node);
  }
  return items;
}

// The page's text items inside the range, as its copy on the card holds them:
// footnote back-links are left out, and a text cut at either end counts only
// when the part inside has something to read.
function pageItems(range) {
  const prose = $('prose');
  const walker = readingWalker(prose);
  const { startContainer: start, startOffset, endContainer: end, endOffset } = range;
  const boundary = start.nodeType === Node.TEXT_NODE ? start : start.childNodes[startOffset] || start;
  walker.currentNode = boundary;
  if (!walker.previousNode()) walker.currentNode = prose;
  return itemsOf(walker, (node) => {
    if (range.comparePoint(node, 0) > 0) return 'stop';
    if (!range.intersectsNode(node)) return false;
    const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    if (el.closest('.fn-back')) return false;
    if (node.nodeType === Node.ELEMENT_NODE) return true;
    const from = node === start ? startOffset : 0;
    const to = node === end ? endOffset : node.data.length;
    return /\S/.test(node.data.slice(from, to));
  });
}

// Each card line gets the page line of its first character when the card's
// items and the page's correspond one to one; else the lines count on from
// the first. A card line that continues a page line already numbered stays
// blank.
export function numberCaptureLines(card, first, range) {
  const body = card.querySelector('.capture-prose');
  const lines = lineSamples(body);
  const measured = measuredLines();
  const page = range && measured ? pageItems(range) : [];
  const cardItems = itemsOf(readingWalker(body));
  const mapped = page.length > 0 && page.length === cardItems.length;
  const index = new Map(cardItems.map((node, i) => [node, i]));
  const shift = page[0] === range?.startContainer ? range.startOffset : 0;
  const probe = document.createRange();
  const numbers = lines.map((line, i) => {
    if (!mapped) return first + i;
    const k = index.get(line.node);
    const target = page[k];
    if (line.item) return pageLineOf(atomBox(target), measured);
    const offset = Math.min(line.offset + (k === 0 ? shift : 0), target.data.length - 1);
    probe.setStart(target, offset);
    probe.setEnd(target, offset + 1);
    return pageLineOf(probe.getBoundingClientRect(), measured);
  });
  let shown = 0;
  const numbered = [];
  lines.forEach((line, i) => {
    if (numbers[i] <= shown) return;
    shown = numbers[i];
    numbered.push([line, shown]);
  });
  const labels = [];
  for (const [line, n] of numbered.reverse()) {
    const label = numberLabel(n, 'capture-line');
    placeLabel(line, label);
    labels.push([label, line.y]);
  }
  const edge = body.getBoundingClientRect().left + GUTTER_PX;
  const moves = labels.map(([label, y]) => {
    const box = label.getBoundingClientRect();
    const parent = (label.offsetParent || body).getBoundingClientRect();
    return [label, y - (box.top + box.height / 2), edge - box.width - parent.left];
  });
  for (const [label, top, left] of moves) {
    label.style.marginTop = `${top.toFixed(2)}px`;
    label.style.left = `${left.toFixed(2)}px`;
  }
}

// Section and equation numbers go on from where the page has them.
export function continueCaptureCounters(card, range) {
  const prose = $('prose');
  const pairs = [['h2:not(.own-number)', 'section'], ['.katex-display', 'equation']];
  for (const [selector, counter] of pairs) {
    const page = [...prose.querySelectorAll(selector)];
    const touched = page.filter((el) => range.intersectsNode(el));
    [...card.querySelectorAll(`.capture-prose ${selector}`)].forEach((el, n) => {
      const index = page.indexOf(touched[n]);
      if (index >= 0) el.style.counterSet = `${counter} ${index + 1}`;
    });
  }
}

export function noteCaptureCard(card) {
  const body = card.querySelector('.capture-prose');
  const notes = annoStore.list(annoKey()).filter((a) => typeof a?.note === 'string' && a.note);
  const column = document.createElement('div');
  column.className = 'academic-notes';
  column.setAttribute('aria-hidden', 'true');
  const base = body.getBoundingClientRect().top;
  const seen = new Set();
  for (const mark of body.querySelectorAll('mark.anno')) {
    const id = mark.dataset.anno;
    const anno = notes.find((a) => String(a.id) === id);
    if (!anno || seen.has(id)) continue;
    seen.add(id);
    const span = document.createElement('span');
    span.dataset.color = mark.dataset.color || 'yellow';
    span.textContent = anno.note;
    span.style.top = `${mark.getBoundingClientRect().top - base}px`;
    column.append(span);
  }
  if (!column.children.length) return;
  body.append(column);
  body.classList.add('has-notes');
  let bottom = -Infinity;
  for (const span of column.children) {
    const top = Math.max(parseFloat(span.style.top) || 0, bottom + NOTE_GAP_PX);
    span.style.top = `${top}px`;
    bottom = top + span.getBoundingClientRect().height;
  }
}

// Run once the card is laid out in the off-screen host.
export function decorateAcademicCard(card, range) {
  if (app.reading !== 'academic') return;
  continueCaptureCounters(card, range);
  const first = captureLineNumber(range);
  if (first) numberCaptureLines(card, first, range);
  noteCaptureCard(card);
}
