// Water traces: after a live refresh, soft marks on the blocks that are new
// or changed. They hold until the reader has touched the page and seen them,
// then fade; deletions are never marked.
import { $, listenOver } from '../core/dom.js';

const TRACE_HOLD = 10000;
const TRACE_PARTS = new Set(['UL', 'OL', 'TABLE', 'BLOCKQUOTE']);
const GROUP_GAP = 14;
const LCS_LIMIT = 4000000;

export const trace = { layer: null, map: null, io: null, items: [], timer: null, engaged: false };

const squash = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();
const signature = (el) => `${el.tagName}|${squash(el.textContent)}`;

function readerBlocks() {
  const prose = $('prose');
  return prose ? [...prose.children].filter((el) => el.classList.contains('block')) : [];
}

function splits(el) {
  return TRACE_PARTS.has(el.tagName) || (el.tagName === 'DIV' && !!el.querySelector('table'));
}

function partsOf(el) {
  if (el.tagName === 'TABLE' || el.querySelector('table')) return [...el.querySelectorAll('tr')];
  if (el.tagName === 'BLOCKQUOTE') return [...el.children];
  return [...el.children].filter((child) => child.tagName === 'LI');
}

export function traceSnapshot() {
  const prose = $('prose');
  // A document still being made has no settled blocks to compare against.
  if (!prose || prose.classList.contains('hidden') || prose.getAttribute('aria-busy') === 'true') return null;
  const blocks = readerBlocks();
  const parts = new Map();
  for (const el of blocks) {
    if (!splits(el)) continue;
    for (const part of partsOf(el)) {
      const sig = signature(part);
      parts.set(sig, (parts.get(sig) || 0) + 1);
    }
  }
  return { sigs: blocks.map(signature), parts };
}

export function traceChangedBlocks(oldSigs, blocks) {
  const sigs = blocks.map(signature);
  let head = 0;
  while (head < oldSigs.length && head < sigs.length && oldSigs[head] === sigs[head]) head++;
  let tail = 0;
  while (tail < oldSigs.length - head && tail < sigs.length - head
    && oldSigs[oldSigs.length - 1 - tail] === sigs[sigs.length - 1 - tail]) tail++;
  const oldRest = oldSigs.slice(head, oldSigs.length - tail);
  const newRest = sigs.slice(head, sigs.length - tail);
  const newBlocks = blocks.slice(head, blocks.length - tail);
  if (!newRest.length) return [];
  if (!oldRest.length || oldRest.length * newRest.length > LCS_LIMIT) return newBlocks;
  const n = oldRest.length;
  const m = newRest.length;
  const width = m + 1;
  const table = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      table[i * width + j] = oldRest[i] === newRest[j]
        ? table[(i + 1) * width + j + 1] + 1
        : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  const changed = [];
  let i = 0;
  let j = 0;
  while (j < m) {
    if (i < n && oldRest[i] === newRest[j]) {
      i++;
      j++;
    } else if (i < n && table[(i + 1) * width + j] >= table[i * width + j + 1]) {
      i++;
    } else {
      changed.push(newBlocks[j]);
      j++;
    }
  }
  return changed;
}

function markTargets(before, changed) {
  const left = new Map(before.parts);
  const targets = [];
  for (const el of changed) {
    if (el.tagName === 'HR') continue;
    if (splits(el)) {
      for (const part of partsOf(el)) {
        const sig = signature(part);
        const count = left.get(sig) || 0;
        if (count > 0) {
          left.set(sig, count - 1);
          continue;
        }
        if (squash(part.textContent)) targets.push(part);
      }
    } else if (squash(el.textContent) || el.querySelector('img, svg, canvas')) {
      targets.push(el);
    }
  }
  return targets;
}

function groupTargets(targets) {
  const groups = [];
  let last = null;
  for (const el of targets) {
    const box = el.getBoundingClientRect();
    if (last && box.top < last.bottom + GROUP_GAP) {
      last.els.push(el);
      last.bottom = Math.max(last.bottom, box.bottom);
    } else {
      last = { els: [el], bottom: box.bottom };
      groups.push(last);
    }
  }
  return groups.map((group) => group.els);
}

export function showTraces(before) {
  clearTraces();
  const wrap = $('readerWrap');
  if (!before || !wrap || !traceSnapshot()) return;
  const targets = markTargets(before, traceChangedBlocks(before.sigs, readerBlocks()));
  if (!targets.length) return;
  const layer = document.createElement('div');
  layer.className = 'trace-layer';
  layer.setAttribute('aria-hidden', 'true');
  const map = document.createElement('div');
  map.className = 'trace-map';
  map.setAttribute('aria-hidden', 'true');
  for (const els of groupTargets(targets)) {
    const mark = document.createElement('i');
    mark.className = 'trace-mark';
    const tick = document.createElement('i');
    tick.className = 'trace-tick';
    layer.append(mark);
    map.append(tick);
    trace.items.push({ els, mark, tick, gone: false, seen: 0, visible: false });
  }
  wrap.append(layer);
  document.body.append(map);
  trace.layer = layer;
  trace.map = map;
  placeWrapMap(wrap);
  placeTraces();
  requestAnimationFrame(() => layer.classList.add('in'));
  trace.engaged = false;
  const owner = new Map();
  for (const it of trace.items) for (const el of it.els) owner.set(el, it);
  trace.io = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const it = owner.get(entry.target);
      if (!it || it.gone) continue;
      it.visible = entry.isIntersecting && entry.intersectionRatio >= 0.35;
      if (!it.visible) continue;
      it.tick.classList.add('out');
      if (trace.engaged) startTraceFade(it);
    }
  }, { root: wrap, threshold: 0.35 });
  for (const el of owner.keys()) trace.io.observe(el);
}

export function placeTraces() {
  const wrap = $('readerWrap');
  const prose = $('prose');
  if (!wrap || !prose || !trace.items.length) return;
  const wrapBox = wrap.getBoundingClientRect();
  const column = prose.getBoundingClientRect();
  const sheet = parseFloat(getComputedStyle(prose).paddingLeft) > 12;
  const left = column.left - wrapBox.left + (sheet ? 6 : -10);
  const width = column.width + (sheet ? -12 : 20);
  const scrollHeight = Math.max(1, wrap.scrollHeight);
  for (const it of trace.items) {
    const first = it.els[0].getBoundingClientRect();
    const last = it.els[it.els.length - 1].getBoundingClientRect();
    const top = first.top - wrapBox.top + wrap.scrollTop;
    const height = last.bottom - first.top;
    Object.assign(it.mark.style, {
      left: `${left}px`,
      width: `${width}px`,
      top: `${top - 2}px`,
      height: `${Math.max(8, height + 4)}px`,
    });
    it.tick.style.top = `${(top / scrollHeight) * 100}%`;
  }
}

export function placeWrapMap(wrap = $('readerWrap')) {
  if (!trace.map || !wrap) return;
  const box = wrap.getBoundingClientRect();
  Object.assign(trace.map.style, {
    top: `${box.top + 10}px`,
    height: `${Math.max(0, box.height - 20)}px`,
    left: `${box.right - 10}px`,
  });
}

export function fadeTrace(it) {
  if (it.gone) return;
  it.gone = true;
  it.mark.classList.add('out');
  it.tick.classList.add('out');
  for (const el of it.els) trace.io?.unobserve(el);
  if (trace.items.every((item) => item.gone)) {
    clearTimeout(trace.timer);
    trace.timer = setTimeout(clearTraces, 1800);
  }
}

export function startTraceFade(it) {
  if (it.seen || it.gone) return;
  it.seen = Date.now();
  setTimeout(() => fadeTrace(it), TRACE_HOLD);
}

export function engageTraces() {
  if (!trace.items.length || trace.engaged) return;
  trace.engaged = true;
  for (const it of trace.items) if (it.visible) startTraceFade(it);
}

export function clearTraces() {
  clearTimeout(trace.timer);
  trace.timer = null;
  trace.io?.disconnect();
  trace.io = null;
  for (const it of trace.items) it.gone = true;
  trace.items = [];
  trace.layer?.remove();
  trace.map?.remove();
  trace.layer = null;
  trace.map = null;
}

export function bindTraces() {
  const wrap = $('readerWrap');
  if (wrap) listenOver(wrap, ['wheel', 'pointerdown', 'pointermove', 'touchstart'], engageTraces);
  window.addEventListener('keydown', engageTraces);
  window.addEventListener('resize', () => {
    if (!trace.items.length) return;
    placeTraces();
    placeWrapMap();
  });
}
