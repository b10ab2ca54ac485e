// One toast element; a new message replaces the shown one and restarts its time.
import { $ } from '../core/dom.js';

let toastTimer = null;

export function toast(msg) {
  const el = $('toast');
  if (!el) return;
  el.textContent = String(msg ?? '');
  el.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('on'), 1800);
}
