// Reading positions: an anchor (the block at the top of the view, its first
// words, how far into it, the heading above it, the scroll ratio) survives
// changes of window size, type and theme, and edits elsewhere in the text.
import { $, listenOver, hasFramed } from '../core/dom.js';
import { AUX, storage, LS } from '../core/state.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { activeDoc } from './state.js';

const POSITION_LIMIT = 200;
const RESUME_MS = 1500;
const SEARCH_REACH = 20;

export const resume = { anchor: null, until: 0 };
// The place the page last put at the top, kept through reflows of the
// reading column until the reader moves (see below); the block at the top
// when the reader last scrolled; the column's width at either moment.
const reflow = { held: null, seen: null, doc: null, width: 0 };
// Where the page itself last scrolled the reader to: a scroll event that
// finds the text elsewhere is the reader's (or a jump they asked for).
let ownTop = NaN;
let positionTimer = null;

export function norm40(el) {
  return String(el?.textContent ?? '').replace(/\s+/g, ' ').trim().slice(0, 40);
}

const isHeading = (el) => /^H[1-6]$/.test(el.tagName);

export function headingBefore(blocks, index) {
  for (let i = Math.min(index, blocks.length - 1); i >= 0; i--) {
    if (isHeading(blocks[i])) return norm40(blocks[i]);
  }
  return '';
}

// The first of `blocks` whose bottom is below `line`, or -1. Blocks stand
// one under another, so their bottoms grow down the text and the answer is
// searched for, not walked to: a long text has tens of thousands of blocks,
// and each one asked for its box costs time. A block without a box (hidden)
// is stepped over, as a walk would pass it.
export function firstBelow(blocks, line) {
  const hidden = (el) => !el.getClientRects().length;
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    // The block with a box nearest the middle: at or after it, else before.
    const mid = (lo + hi) >> 1;
    let at = mid;
    while (at < hi && hidden(blocks[at])) at += 1;
    if (at === hi) {
      at = mid - 1;
      while (at >= lo && hidden(blocks[at])) at -= 1;
      if (at < lo) break;
    }
    if (blocks[at].getBoundingClientRect().bottom > line) hi = at;
    else lo = at + 1;
  }
  return hi < blocks.length ? hi : -1;
}

export function captureAnchor() {
  const wrap = $('readerWrap');
  const prose = $('prose');
  if (!wrap || !prose) return null;
  const range = wrap.scrollHeight - wrap.clientHeight;
  if (range <= 80) return null;
  if (wrap.scrollTop < 8) return { top: true };
  const blocks = [...prose.children];
  if (!blocks.length) return null;
  const line = wrap.getBoundingClientRect().top + 4;
  let index = firstBelow(blocks, line);
  if (index < 0) index = blocks.length - 1;
  const box = blocks[index].getBoundingClientRect();
  const offset = box.height > 0 ? Math.min(1, Math.max(0, (line - box.top) / box.height)) : 0;
  return {
    block: index,
    snippet: norm40(blocks[index]),
    offset,
    heading: headingBefore(blocks, index),
    ratio: wrap.scrollTop / range,
  };
}

// `partial`: the text is still being made, so only the anchored block's own
// words may place it (its heading or its share of the height may be wrong).
function findTarget(anchor, blocks, { partial = false } = {}) {
  if (anchor.snippet) {
    for (const strict of [true, false]) {
      for (let d = 0; d <= SEARCH_REACH; d++) {
        const candidates = d === 0 ? [anchor.block] : [anchor.block - d, anchor.block + d];
        for (const i of candidates) {
          if (i < 0 || i >= blocks.length || norm40(blocks[i]) !== anchor.snippet) continue;
          if (strict && anchor.heading && headingBefore(blocks, i) !== anchor.heading) continue;
          return blocks[i];
        }
      }
    }
  }
  if (anchor.heading && !partial) {
    const prose = $('prose');
    for (const el of prose.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
      if (norm40(el) === anchor.heading) return el;
    }
  }
  return null;
}

function hold(anchor, prose) {
  Object.assign(reflow, { held: anchor, seen: null, doc: activeDoc(), width: prose.clientWidth });
}

// Where the column stands, when it is known without asking the engine: until
// the page's first frame only scrollOwn can have moved it (the reader has seen
// nothing to scroll, and scroll events come with frames), so a column it has
// not moved is at its top. Asked there, the engine would lay out a page still
// being built, and its first frame lay it out again. Else null.
const knownTop = () => (!hasFramed() && !(ownTop > 0) ? 0 : null);

// A move by someone else since the page's last scroll, whose event has not
// come yet, is still saved.
function scrollOwn(wrap, top) {
  if (top === 0 && knownTop() === 0) {
    ownTop = 0;
    return;
  }
  const moved = Math.abs(wrap.scrollTop - ownTop) >= 1;
  wrap.scrollTop = top;
  ownTop = wrap.scrollTop;
  if (moved) schedulePositionSave();
}

function putAnchor(wrap, anchor, target) {
  const box = target.getBoundingClientRect();
  const extra = isHeading(target) && !anchor.snippet ? 0 : (Number(anchor.offset) || 0) * box.height;
  scrollOwn(wrap, wrap.scrollTop + box.top - wrap.getBoundingClientRect().top + extra - 4);
}

export function restoreAnchor(anchor) {
  const wrap = $('readerWrap');
  const prose = $('prose');
  if (!anchor || !wrap || !prose) return false;
  hold(anchor, prose);
  if (anchor.top) {
    scrollOwn(wrap, 0);
    return true;
  }
  const target = findTarget(anchor, [...prose.children]);
  if (target) {
    putAnchor(wrap, anchor, target);
  } else {
    const range = wrap.scrollHeight - wrap.clientHeight;
    scrollOwn(wrap, Math.max(0, (Number(anchor.ratio) || 0) * range));
  }
  return true;
}

export function readPositions() {
  try {
    const stored = JSON.parse(storage.getItem(LS.positions) || '{}');
    return stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  } catch {
    return {};
  }
}

// Linux file names are case-sensitive: the path is the key as it is.
export function positionKey(doc) {
  return doc && doc.path ? String(doc.path) : '';
}

export function savePosition(doc = activeDoc()) {
  if (!doc || doc !== activeDoc()) return;
  // Between a change of size and its report the text stands off its held
  // place: the place is put back before it is read.
  const wrap = $('readerWrap');
  if (held.place && wrap) putPlace(wrap, held.place);
  const anchor = captureAnchor();
  if (anchor) doc.anchor = anchor;
  if (!doc.path || doc.ephemeral || AUX) return;
  const key = positionKey(doc);
  const stored = readPositions();
  if (!anchor || anchor.top) {
    delete stored[key];
  } else {
    const { block, snippet, offset, heading, ratio } = anchor;
    stored[key] = { block, snippet, offset, heading, ratio, at: Date.now() };
  }
  const keys = Object.keys(stored);
  if (keys.length > POSITION_LIMIT) {
    keys.sort((a, b) => (Number(stored[a]?.at) || 0) - (Number(stored[b]?.at) || 0));
    for (const old of keys.slice(0, keys.length - POSITION_LIMIT)) delete stored[old];
  }
  storage.setItem(LS.positions, JSON.stringify(stored));
}

export function schedulePositionSave() {
  if (AUX) return;
  clearTimeout(positionTimer);
  positionTimer = setTimeout(() => {
    positionTimer = null;
    savePosition();
  }, 500);
}

export function arm(anchor) {
  resume.anchor = anchor;
  resume.until = Date.now() + RESUME_MS;
}

// The place `doc` opens at: the one it had in this session, or the one kept
// for its file.
function placeOf(doc) {
  if (AUX || !doc) return { anchor: null, fromStorage: false };
  if (doc.anchor) return { anchor: doc.anchor, fromStorage: false };
  const anchor = doc.path && !doc.ephemeral ? readPositions()[positionKey(doc)] || null : null;
  return { anchor, fromStorage: !!anchor };
}

// A long text made in slices opens at its place from its first frame: the
// text stays unseen until the slice that holds the place is in, and is shown
// there; once it is whole the place is only kept (resumePosition). Shown at
// the top first, it would jump when the rest came in.
const early = { doc: null, anchor: null, fromStorage: false, placed: false };

function showText() {
  $('prose')?.classList.remove('placing');
}

function endEarly() {
  early.doc = null;
  early.anchor = null;
  early.placed = false;
  showText();
}

function toastResumed(fromStorage) {
  const wrap = $('readerWrap');
  if (fromStorage && wrap && wrap.scrollTop > 8) toast(t('resumed'));
}

function placed(anchor, fromStorage) {
  arm(anchor);
  toastResumed(fromStorage);
}

export function placeWhileMaking(doc) {
  endEarly();
  const { anchor, fromStorage } = placeOf(doc);
  if (!anchor || anchor.top || !anchor.snippet) return;
  const wrap = $('readerWrap');
  if (wrap) scrollOwn(wrap, 0);
  stopResume();
  doc.anchor = anchor;
  Object.assign(early, { doc, anchor, fromStorage, placed: false });
  $('prose')?.classList.add('placing');
  placeEarly();
}

// Each time the text being made grows: the place is taken once every block
// it may be found at is in.
export function placeEarly() {
  if (!early.doc || early.placed) return;
  const prose = $('prose');
  const wrap = $('readerWrap');
  if (!prose || !wrap || early.doc !== activeDoc()) {
    endEarly();
    return;
  }
  const { anchor } = early;
  if (prose.childElementCount <= (Number(anchor.block) || 0) + SEARCH_REACH) return;
  const target = findTarget(anchor, [...prose.children], { partial: true });
  if (!target) return;
  putAnchor(wrap, anchor, target);
  hold(anchor, prose);
  early.placed = true;
  showText();
  // The toast waits for the whole text: each frame of its motion would cost
  // the making a frame of the whole page so far.
  arm(anchor);
}

export function resumePosition(doc) {
  const wrap = $('readerWrap');
  const wasPlaced = early.doc === doc && early.placed;
  const kept = wasPlaced ? early.anchor : null;
  const { fromStorage: keptInStorage } = early;
  endEarly();
  // A switch made while the text was being made holds the place it found at
  // the top: that place stands, not one saved before or during the switch,
  // and nothing is armed to put another back over it.
  if (held.place?.el.isConnected) {
    if (wrap) putPlace(wrap, held.place);
    if (kept && resume.anchor === kept) toastResumed(keptInStorage);
    return;
  }
  if (kept) {
    // Shown at its place already: kept there, unless the reader has moved
    // since, should the end of the making have changed anything above it.
    if (resume.anchor !== kept) return;
    restoreAnchor(kept);
    placed(kept, keptInStorage);
    return;
  }
  if (wrap) scrollOwn(wrap, 0);
  stopResume();
  const { anchor, fromStorage } = placeOf(doc);
  if (!anchor || anchor.top) return;
  doc.anchor = anchor;
  restoreAnchor(anchor);
  placed(anchor, fromStorage);
}

export function resumeAgain() {
  if (resume.anchor && Date.now() <= resume.until) restoreAnchor(resume.anchor);
}

export function stopResume() {
  resume.anchor = null;
  resume.until = 0;
  reflow.held = null;
  releasePlace();
}

// A switch of reading theme, day/night or tone lays the whole text out anew,
// and the engine keeps no scroll anchor of its own. The block at the top is
// put back after the switch's layout, and again after every change of the
// text's size that follows (decorations measured, slices of a text still
// being made, faces, diagrams redrawn), until the reader moves or another
// text is shown. A switch while one is held keeps the first place.
const held = { place: null, observer: null };
// Blocks taller than this share of the view are looked into, so that a long
// list or table is held by the item at the top, not by a fraction of itself.
const LOOK_INTO = 0.5;
const STACKED = new Set(['UL', 'OL', 'LI', 'TABLE', 'THEAD', 'TBODY', 'TR', 'BLOCKQUOTE', 'DIV', 'DL', 'DD', 'DETAILS', 'FIGURE', 'SECTION']);

function placeAtTop(wrap, prose) {
  const line = wrap.getBoundingClientRect().top + 4;
  let blocks = prose.children;
  let el = null;
  for (;;) {
    let index = firstBelow(blocks, line);
    if (index < 0) break;
    // A sheet's spacer or a box of the decorations is made anew by every pass.
    while (index < blocks.length && (blocks[index].getAttribute('aria-hidden') === 'true')) index += 1;
    if (index >= blocks.length) break;
    el = blocks[index];
    if (!STACKED.has(el.tagName) || el.getBoundingClientRect().height <= wrap.clientHeight * LOOK_INTO) break;
    const inner = el.children;
    if (!inner.length) break;
    blocks = inner;
  }
  if (!el) return null;
  const box = el.getBoundingClientRect();
  return { el, offset: box.height > 0 ? Math.min(1, Math.max(0, (line - box.top) / box.height)) : 0 };
}

// A block gone from the page means another text (or a new render of this
// one) is shown, whose own place is set by whoever showed it.
function putPlace(wrap, place) {
  const { el, offset } = place;
  if (!el.isConnected) {
    releasePlace();
    return;
  }
  if (!el.getClientRects().length) return;
  const box = el.getBoundingClientRect();
  const shift = box.top + offset * box.height - (wrap.getBoundingClientRect().top + 4);
  if (Math.abs(shift) >= 1) scrollOwn(wrap, wrap.scrollTop + shift);
}

export function holdPlace() {
  const wrap = $('readerWrap');
  const prose = $('prose');
  if (!wrap || !prose || typeof ResizeObserver !== 'function') return;
  if (!held.place) {
    if ((knownTop() ?? wrap.scrollTop) < 8) return;
    held.place = placeAtTop(wrap, prose);
    if (!held.place) return;
  }
  // The first report comes after the switch's layout, before it is painted.
  held.observer?.disconnect();
  held.observer = new ResizeObserver(() => {
    if (held.place) putPlace(wrap, held.place);
  });
  held.observer.observe(prose);
}

// After the decorations' pass: put back in the next frame, before its layout.
export function placeAfterPass() {
  if (!held.place) return;
  requestAnimationFrame(() => {
    const wrap = $('readerWrap');
    if (held.place && wrap) putPlace(wrap, held.place);
  });
}

function releasePlace() {
  held.place = null;
  held.observer?.disconnect();
  held.observer = null;
}

// The engine keeps no scroll anchor of its own: when the column changes width
// (the window, the shelf sliding open, the outline), the text reflows under a
// fixed scroll offset. The block the page put at the top is put back there,
// on every step of a sliding change, until the reader moves. After the reader has moved, a change of width puts back the
// block that was at the top when they last scrolled.
function keepPlaceOnReflow(wrap, prose) {
  if (typeof ResizeObserver !== 'function') return;
  new ResizeObserver(() => {
    const width = prose.clientWidth;
    const widened = reflow.width && width && width !== reflow.width;
    if (width) reflow.width = width;
    // A switch's hold or the text being placed owns the place meanwhile; the
    // widths it saw are not replayed once it ends.
    if (held.place || (early.doc && !early.placed)) return;
    if (!widened || reflow.doc !== activeDoc()) return;
    if (reflow.held) restoreAnchor(reflow.held);
    else if (reflow.seen?.el.isConnected) putPlace(wrap, reflow.seen);
  }).observe(prose);
}

// A scroll the page made itself is neither saved nor the reader moving, nor
// is the engine pulling the view up to the end of a text that grew shorter
// under the place put there: the reflow puts the place back.
function onScroll() {
  const wrap = $('readerWrap');
  if (!wrap) return;
  const { scrollTop } = wrap;
  if (Math.abs(scrollTop - ownTop) < 1) return;
  if (scrollTop < ownTop && scrollTop >= wrap.scrollHeight - wrap.clientHeight - 1) return;
  ownTop = NaN;
  const prose = $('prose');
  // A scroll reported after a switch began is measured in the new layout;
  // the switch took its place at the top before that layout.
  const seen = held.place || (prose ? placeAtTop(wrap, prose) : null);
  Object.assign(reflow, { held: null, seen, doc: activeDoc(), width: prose?.clientWidth || 0 });
  schedulePositionSave();
}

export function bindPositions() {
  const wrap = $('readerWrap');
  if (wrap && $('prose')) keepPlaceOnReflow(wrap, $('prose'));
  wrap?.addEventListener('scroll', onScroll, { passive: true });
  if (wrap) listenOver(wrap, ['wheel', 'touchstart', 'pointerdown'], stopResume);
  document.addEventListener('keydown', stopResume);
  // A press anywhere (the outline, the annotation list) may move the text.
  document.addEventListener('pointerdown', () => {
    reflow.held = null;
    releasePlace();
  }, { capture: true, passive: true });
  $('prose')?.addEventListener('load', resumeAgain, true);
  window.addEventListener('beforeunload', () => savePosition());
}

// A renamed file keeps its reading position under its new path.
export function movePosition(from, to) {
  if (AUX || !from || !to || from === to) return;
  const stored = readPositions();
  if (!Object.hasOwn(stored, from)) return;
  stored[to] = stored[from];
  delete stored[from];
  storage.setItem(LS.positions, JSON.stringify(stored));
}
