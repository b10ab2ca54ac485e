// Dialogs are backdrops (class "modal-backdrop") shown while they carry "on";
// "closing" plays the exit for 170 ms.
import { prefersReduced } from '../core/dom.js';

const exitTimers = new WeakMap();

export function showModal(el) {
  if (!el) return;
  clearTimeout(exitTimers.get(el));
  exitTimers.delete(el);
  el.classList.remove('closing');
  el.classList.add('on');
}

export function hideModal(el) {
  if (!el || !el.classList.contains('on')) return;
  el.classList.remove('on');
  clearTimeout(exitTimers.get(el));
  exitTimers.delete(el);
  if (prefersReduced()) return;
  el.classList.add('closing');
  exitTimers.set(el, setTimeout(() => {
    el.classList.remove('closing');
    exitTimers.delete(el);
  }, 170));
}

export function isModalOpen(el) {
  return !!el && el.classList.contains('on');
}
