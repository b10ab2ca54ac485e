// The floating toolbar over a selection in the reader, and the tint that
// keeps selected formulas visible.
import { $ } from '../core/dom.js';
import { AUX } from '../core/state.js';

export const selState = { range: null };

const REST_MS = 120;
const PRESSED_REST_MS = 400;
const RELEASE_MS = 10;
let showTimer = null;

export function proseSelection() {
  const sel = window.getSelection();
  const prose = $('prose');
  if (!sel || !sel.rangeCount || sel.isCollapsed || !prose) return null;
  const range = sel.getRangeAt(0);
  if (!prose.contains(range.commonAncestorContainer)) return null;
  if (!sel.toString().trim()) return null;
  return range;
}

export function hideSelBar() {
  clearTimeout(showTimer);
  const bar = $('selBar');
  if (bar) bar.hidden = true;
  selState.range = null;
}

function placeSelBar(bar, range) {
  const rects = range.getClientRects();
  const box = range.getBoundingClientRect();
  const r = rects.length ? rects[0] : box;
  const w = bar.offsetWidth;
  const h = bar.offsetHeight;
  let top = r.top - h - 10;
  if (top < 60) top = box.bottom + 10;
  top = Math.max(56, Math.min(top, innerHeight - h - 12));
  const left = Math.min(Math.max(12, r.left + Math.min(r.width, 280) / 2 - w / 2), innerWidth - w - 12);
  bar.style.top = `${top}px`;
  bar.style.left = `${left}px`;
}

export function updateSelBar() {
  if (AUX) return;
  const bar = $('selBar');
  const range = proseSelection();
  if (!bar || !range) {
    hideSelBar();
    return;
  }
  selState.range = range.cloneRange();
  bar.hidden = false;
  placeSelBar(bar, range);
}

// Placed again on scroll while shown.
export function placeShownSelBar() {
  const bar = $('selBar');
  if (!bar || bar.hidden || !selState.range) return;
  placeSelBar(bar, selState.range);
}

export function markFormulaSelection() {
  const sel = window.getSelection();
  const prose = $('prose');
  const range = sel && sel.rangeCount && !sel.isCollapsed ? sel.getRangeAt(0) : null;
  const inside = !!range && !!prose && prose.contains(range.commonAncestorContainer);
  for (const el of document.querySelectorAll('.katex.sel-in')) {
    if (!inside || !range.intersectsNode(el)) el.classList.remove('sel-in');
  }
  if (!inside) return;
  for (const el of prose.querySelectorAll('.katex')) {
    if (range.intersectsNode(el)) el.classList.add('sel-in');
  }
}

export function onSelectionChange() {
  markFormulaSelection();
  clearTimeout(showTimer);
  if (!proseSelection()) {
    if (!$('selBar')?.hidden) hideSelBar();
    return;
  }
  const pressed = document.body.dataset.pointer === 'down';
  showTimer = setTimeout(updateSelBar, pressed ? PRESSED_REST_MS : REST_MS);
}

export function onPointerRelease() {
  delete document.body.dataset.pointer;
  if (!proseSelection()) return;
  clearTimeout(showTimer);
  showTimer = setTimeout(updateSelBar, RELEASE_MS);
}
