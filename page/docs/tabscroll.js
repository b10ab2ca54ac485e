// The tab bar scrolls sideways without a scrollbar: the active tab is brought
// into view whenever it or the row of tabs changes, and the reader scrolls the
// row with the mouse wheel or by dragging it.
import { $ } from '../core/dom.js';
import { AUX } from '../core/state.js';
import { docs, activeDocId } from './state.js';

// What the bar showed when the active tab was last brought into view; a
// redraw that changes neither (a language change, a missing mark) leaves the
// bar where the reader scrolled it.
const shown = { active: null, order: '' };

const EDGE = 12;
const DRAG_START = 4;

export function revealActiveTab(bar) {
  // Auxiliary windows show no tab bar: measuring it would only lay out the
  // page before its first frame.
  if (AUX) return;
  const order = [...docs.keys()].join('\n');
  if (shown.active === activeDocId && shown.order === order) return;
  shown.active = activeDocId;
  shown.order = order;
  const tab = bar.querySelector('.tab.active');
  if (!tab || bar.scrollWidth <= bar.clientWidth) return;
  const box = bar.getBoundingClientRect();
  const at = tab.getBoundingClientRect();
  let left = bar.scrollLeft;
  if (at.left < box.left + EDGE) left += at.left - box.left - EDGE;
  else if (at.right > box.right - EDGE) left += at.right - box.right + EDGE;
  bar.scrollLeft = Math.max(0, left);
}

// A wheel turned over the bar moves it sideways; a sideways wheel or a
// touchpad already does.
function onWheel(event) {
  const bar = event.currentTarget;
  if (bar.scrollWidth <= bar.clientWidth || Math.abs(event.deltaX) >= Math.abs(event.deltaY)) return;
  const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? bar.clientWidth : 1;
  const before = bar.scrollLeft;
  bar.scrollLeft += event.deltaY * unit;
  if (bar.scrollLeft !== before) event.preventDefault();
}

const drag = { pointer: null, x: 0, left: 0, moved: false, swallowClick: false };

function onPointerDown(event) {
  drag.swallowClick = false;
  if (event.button !== 0 || event.pointerType === 'touch' || event.target.closest('input, textarea')) return;
  drag.pointer = event.pointerId;
  drag.x = event.clientX;
  drag.left = event.currentTarget.scrollLeft;
  drag.moved = false;
}

function onPointerMove(event) {
  if (event.pointerId !== drag.pointer) return;
  const bar = event.currentTarget;
  const dx = event.clientX - drag.x;
  if (!drag.moved) {
    if (Math.abs(dx) < DRAG_START || bar.scrollWidth <= bar.clientWidth) return;
    drag.moved = true;
    bar.setPointerCapture(event.pointerId);
    bar.classList.add('dragging');
  }
  bar.scrollLeft = drag.left - dx;
}

function onPointerEnd(event) {
  if (event.pointerId !== drag.pointer) return;
  drag.pointer = null;
  if (!drag.moved) return;
  event.currentTarget.classList.remove('dragging');
  // The click that ends a drag must not activate the tab it started on.
  drag.swallowClick = true;
  setTimeout(() => { drag.swallowClick = false; });
}

function onClickCapture(event) {
  if (!drag.swallowClick) return;
  drag.swallowClick = false;
  event.stopPropagation();
  event.preventDefault();
}

export function bindTabScroll() {
  const bar = $('tabBar');
  if (!bar) return;
  bar.addEventListener('wheel', onWheel, { passive: false });
  bar.addEventListener('pointerdown', onPointerDown);
  bar.addEventListener('pointermove', onPointerMove);
  bar.addEventListener('pointerup', onPointerEnd);
  bar.addEventListener('pointercancel', onPointerEnd);
  bar.addEventListener('click', onClickCapture, true);
}
