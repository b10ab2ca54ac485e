// Focus mode: every reading block but one is dimmed. The lit block follows
// the pointer, the scroll position and outline jumps.
import { $ } from '../core/dom.js';
import { AUX, app, storage, LS } from '../core/state.js';
import { provide } from '../core/hooks.js';

let focusObserver = null;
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
// must not hand the light to whatever passes the band on the way.
let heldUntil = 0;
export function holdFocusBlock(el, ms) {
  setFocusBlock(el);
  heldUntil = performance.now() + ms;
}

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
  if (!app.focus) return;
  const prose = $('prose');
  const wrap = $('readerWrap');
  const blocks = blocksOf(prose);
  if (!blocks.length || !wrap || typeof IntersectionObserver !== 'function') return;
  const startOffset = wrap.scrollTop;
  let first = true;
  const observer = new IntersectionObserver((entries) => {
    const initial = first;
    first = false;
    if (!app.focus || observer !== focusObserver) return;
    if (initial && wrap.scrollTop === startOffset) return;
    if (performance.now() < heldUntil) return;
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

export function toggleFocus() {
  app.focus = !app.focus;
  store();
  applyFocusUi();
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

provide('applyFocusUi', applyFocusUi);
provide('setFocusBlock', setFocusBlock);
provide('exitFocus', exitFocus);
provide('bindFocus', bindFocus);
provide('bindFocusFollow', bindFocusFollow);
