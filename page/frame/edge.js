// The shell paints the thin system strip above the page in the colour the page
// shows along its top edge.
import { AUX, isNative } from '../core/state.js';
import { invoke } from '../core/bridge.js';

let windowEdgeColor = '';

const RGB = /^rgba?\((\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\)$/;

export function syncWindowEdge() {
  if (AUX && AUX.role !== 'float') return;
  if (!isNative) return;
  requestAnimationFrame(readWindowEdge);
  // Theme colours ease over a transition; the later read takes the settled one.
  setTimeout(readWindowEdge, 400);
}

function hex2(n) {
  return Math.max(0, Math.min(255, n)).toString(16).padStart(2, '0');
}

export function readWindowEdge() {
  let el = document.querySelector(AUX && AUX.role === 'float' ? '#floatTitle' : '.topbar');
  let color = null;
  for (; el; el = el.parentElement) {
    const m = RGB.exec(getComputedStyle(el).backgroundColor);
    if (!m) continue;
    if (m[4] !== undefined && !(Number(m[4]) > 0.5)) continue;
    color = `#${hex2(Number(m[1]))}${hex2(Number(m[2]))}${hex2(Number(m[3]))}`;
    break;
  }
  if (!color || color === windowEdgeColor) return;
  windowEdgeColor = color;
  invoke('set_window_edge', { color }).catch(() => {});
}
