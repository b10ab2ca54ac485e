// Focus mode: every reading block but one is dimmed. The lit block follows
// the pointer, the scroll position and outline jumps.
import { $, listenOver } from '../core/dom.js';
import { AUX, app, storage, LS } from '../core/state.js';

let focusObserver = null;
// Whether the observer's first report, which only describes where the
// blocks stand after the render, is still to come.
const firstReport = { pending: false };
const LONG_PRESS_MS = 600;
const press = { timer: 0, x: 0, y: 0 };

const blocksOf = (prose) => (prose ? prose.querySelectorAll(':scope > .block') : []);

function focusBlock(prose, block) {
  for (const el of prose.querySelectorAll(':scope > .block.is-focus')) {
    if (el !== block) el.classList.remove('is-focus');
  }
  block.classList.add('is-focus');
}

export function applyFocusUi() {
  const on = !!app.focus;
  const prose = $('prose');
  prose?.classList.toggle('focus-on', on);
  const btn = $('btnFocus');
  if (btn) {
    btn.classList.toggle('active-toggle', on);
    btn.setAttribute('aria-pressed', String(on));
  }
  document.body.classList.toggle('is-focus', on);
  if (!prose) return;
  if (on) {
    const block = prose.querySelector(':scope > .block.is-focus') || prose.querySelector(':scope > .block');
    if (block) focusBlock(prose, block);
  } else {
    for (const el of prose.querySelectorAll(':scope > .block.is-focus')) el.classList.remove('is-focus');
  }
}

export function resolveFocusBlock(el) {
  const prose = $('prose');
  if (!prose || !el) return null;
  const start = el.nodeType === Node.ELEMENT_NODE ? el : el.parentElement;
  for (let node = start; node && node !== prose; node = node.parentElement) {
    if (node.parentElement === prose && node.classList.contains('block')) return node;
  }
  const outer = start?.closest?.('.prose > .block');
  return outer && prose.contains(outer) ? outer : null;
}

export function setFocusBlock(el) {
  const block = resolveFocusBlock(el);
  if (block) focusBlock($('prose'), block);
}

// An outline jump lights the heading's block; the smooth scroll it starts
// must not hand the light to whatever passes the band on the way. The hold
// lasts until that scroll arrives (or ends early), or until the reader takes
// over the scrolling, however long the scroll takes.
const hold = { release: null };
const TAKE_OVER = ['wheel', 'touchstart', 'keydown', 'pointerdown'];

function releaseHold() {
  hold.release?.();
  hold.release = null;
}

export function holdFocusBlock(el, target) {
  releaseHold();
  setFocusBlock(el);
  const wrap = $('readerWrap');
  if (!wrap) return;
  const goal = Math.max(0, Math.min(target, wrap.scrollHeight - wrap.clientHeight));
  const arrived = () => Math.abs(wrap.scrollTop - goal) < 1;
  // The observer reports a frame's last movement after that frame: the hold
  // ends a frame later, dropping any report of the jump not yet delivered.
  let frame = 0;
  const settle = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        // Dropped records may include the first report; the jump was a
        // scroll, so the next report must move the light.
        focusObserver?.takeRecords();
        firstReport.pending = false;
        releaseHold();
      });
    });
  };
  const onScroll = () => { if (arrived()) settle(); };
  wrap.addEventListener('scroll', onScroll, { passive: true });
  wrap.addEventListener('scrollend', settle);
  const stopTakeOver = listenOver(wrap, TAKE_OVER, releaseHold);
  if (arrived()) settle();
  hold.release = () => {
    cancelAnimationFrame(frame);
    wrap.removeEventListener('scroll', onScroll);
    wrap.removeEventListener('scrollend', settle);
    stopTakeOver();
  };
}

// True while an outline jump holds the lit block.
export const focusHeld = () => !!hold.release;

export function disconnectFocusObserver() {
  focusObserver?.disconnect();
  focusObserver = null;
}

// The first report only describes where the blocks stand after the render;
// it moves the lit block only if the reader has already scrolled since then,
// so that a new document starts lit at its first block.
// Watches the blocks only while focus mode is on: a long document has
// thousands of them.
export function observeFocusScroll() {
  disconnectFocusObserver();
  releaseHold();
  if (!app.focus) return;
  const prose = $('prose');
  const wrap = $('readerWrap');
  const blocks = blocksOf(prose);
  if (!blocks.length || !wrap || typeof IntersectionObserver !== 'function') return;
  const startOffset = wrap.scrollTop;
  firstReport.pending = true;
  const observer = new IntersectionObserver((entries) => {
    if (!app.focus || observer !== focusObserver) return;
    const initial = firstReport.pending;
    firstReport.pending = false;
    if (initial && wrap.scrollTop === startOffset) return;
    if (hold.release) return;
    let best = null;
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      if (!best || entry.intersectionRatio > best.intersectionRatio) best = entry;
    }
    if (best && best.target.isConnected) focusBlock(prose, best.target);
  }, { root: wrap, rootMargin: '-35% 0px -45% 0px', threshold: [0.1, 0.35, 0.6] });
  focusObserver = observer;
  for (const block of blocks) observer.observe(block);
}

function store() {
  storage.setItem(LS.focus, app.focus ? '1' : '0');
}

// The block the scroll band (35% to 55% of the view) holds most of, measured
// the way the focus observer reports: the share of each block inside the band.
function blockInBand(prose, wrap) {
  const blocks = [...blocksOf(prose)];
  const view = wrap.getBoundingClientRect();
  const top = view.top + view.height * 0.35;
  const bottom = view.top + view.height * 0.55;
  // Blocks stand in document order: skip those above the band by halving.
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
    else hi = mid;
  }
  let best = null;
  let bestShare = 0;
  for (let i = lo; i < blocks.length; i += 1) {
    const rect = blocks[i].getBoundingClientRect();
    if (rect.top >= bottom) break;
    const share = rect.height > 0 ? (Math.min(rect.bottom, bottom) - Math.max(rect.top, top)) / rect.height : 0;
    if (share > bestShare) { best = blocks[i]; bestShare = share; }
  }
  return best;
}

export function toggleFocus() {
  app.focus = !app.focus;
  store();
  applyFocusUi();
  // Switched on part-way down a document, the lit block is the one being
  // read, not the first block far above the view.
  const prose = $('prose');
  const wrap = $('readerWrap');
  if (app.focus && prose && wrap && wrap.scrollTop > 0) {
    const block = blockInBand(prose, wrap);
    if (block) focusBlock(prose, block);
  }
  observeFocusScroll();
}

export function exitFocus() {
  if (!app.focus) return;
  app.focus = false;
  store();
  applyFocusUi();
  observeFocusScroll();
}

function dropPress() {
  clearTimeout(press.timer);
  press.timer = 0;
}

export function bindFocus() {
  $('btnFocus')?.addEventListener('click', () => {
    if (AUX) return;
    toggleFocus();
  });
  $('focusExit')?.addEventListener('click', exitFocus);
  const wrap = $('readerWrap');
  if (!wrap) return;
  wrap.addEventListener('contextmenu', (event) => {
    if (!app.focus) return;
    event.preventDefault();
    exitFocus();
  });
  wrap.addEventListener('touchstart', (event) => {
    dropPress();
    if (!app.focus || event.touches.length !== 1) return;
    press.x = event.touches[0].clientX;
    press.y = event.touches[0].clientY;
    press.timer = setTimeout(() => {
      press.timer = 0;
      exitFocus();
      try { navigator.vibrate?.(10); } catch { /* no vibration here */ }
    }, LONG_PRESS_MS);
  }, { passive: true });
  wrap.addEventListener('touchmove', (event) => {
    if (!press.timer) return;
    const touch = event.touches[0];
    if (!touch || Math.abs(touch.clientX - press.x) > 10 || Math.abs(touch.clientY - press.y) > 10) dropPress();
  }, { passive: true });
  wrap.addEventListener('touchend', dropPress, { passive: true });
  wrap.addEventListener('touchcancel', dropPress, { passive: true });
}

export function bindFocusFollow() {
  $('prose')?.addEventListener('pointermove', (event) => {
    if (!app.focus) return;
    const block = resolveFocusBlock(event.target);
    if (block && !block.classList.contains('is-focus')) focusBlock($('prose'), block);
  }, { passive: true });
}
