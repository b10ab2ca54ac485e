// The layers of a floating reader: up to five documents, the front one in
// the reader, the others peeking out behind it as coloured sheet edges, each
// with a dot that brings it forward. Every drawing reports the stack to the
// shell, which counts layers and watches their files from that report.
import { $, prefersReduced } from '../core/dom.js';
import { AUX, app, isNative } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { docs, activeDocId, activeDoc, pastedAnnotations, sameFile } from '../docs/state.js';
import { upsertDoc, activateDoc } from '../docs/docs.js';

export const STACK_MAX = 5;
export const STACK_COLORS = Object.freeze(['#F2C94C', '#6FCF97', '#6CB8F0', '#F29BC0', '#B49CF2']);
const EASE = 'cubic-bezier(.22,1,.36,1)';

export const stack = { layers: [] };

// Set by the menu-and-drag module: the pointer handling of a new dot.
const dotBinding = { bind: null };
export function setDotBinding(fn) {
  dotBinding.bind = fn;
}

export function stackLayer(id) {
  return stack.layers.find((layer) => layer.id === id) || null;
}

export function stackInvoke(cmd, args) {
  return invoke(cmd, args);
}

export function stackFreeColor() {
  return STACK_COLORS.find((c) => !stack.layers.some((layer) => layer.color === c)) || STACK_COLORS[0];
}

export function stackFind(file) {
  return stack.layers.find((layer) => {
    if (file.id && layer.key === file.id) return true;
    return !!file.path && sameFile(docs.get(layer.id)?.path, file.path);
  }) || null;
}

export function stackSaveScroll() {
  const entry = activeDoc();
  if (entry) entry.scroll = $('readerWrap')?.scrollTop || 0;
}

export function stackDocument(layer) {
  const entry = docs.get(layer.id) || {};
  const content = layer.id === activeDocId ? app.raw : entry.content;
  return {
    id: layer.key, name: entry.name || '', content: content || '', path: entry.path || '',
    lang: app.lang, theme: app.theme, reading: app.reading, tone: app.tone, font: app.font, size: app.size,
  };
}

export function stackInit() {
  const entry = activeDoc();
  if (!entry) return;
  entry.key = String(AUX?.document?.id || entry.id);
  stack.layers = [{ id: entry.id, key: entry.key, color: STACK_COLORS[0] }];
  renderStack();
}

export function showLayer(id, opts = {}) {
  activateDoc(id);
  const wrap = $('readerWrap');
  if (wrap) wrap.scrollTop = docs.get(id)?.scroll || 0;
  renderStack(opts);
}

export function stackAdd(file) {
  if (!file || typeof file.content !== 'string') return false;
  const held = stackFind(file);
  if (held) {
    stackRaise(held.id);
    return true;
  }
  if (stack.layers.length >= STACK_MAX) {
    toast(t('stackFull'));
    return false;
  }
  const id = upsertDoc(file.name || 'document.md', file.content, null, file.path || '');
  if (stackLayer(id)) {
    stackRaise(id);
    return true;
  }
  docs.get(id).key = file.id || id;
  stackSaveScroll();
  stack.layers.unshift({ id, key: docs.get(id).key, color: stackFreeColor() });
  showLayer(id, { enter: true });
  return true;
}

export function stackRaise(id) {
  const k = stack.layers.findIndex((layer) => layer.id === id);
  if (k <= 0) return;
  stackSaveScroll();
  const [layer] = stack.layers.splice(k, 1);
  stack.layers.unshift(layer);
  showLayer(id, { from: k });
}

function closeSelf() {
  stackInvoke('close_float_self').catch((error) => console.error(error));
}

export function stackRemove(id) {
  const i = stack.layers.findIndex((layer) => layer.id === id);
  if (i < 0) return;
  stack.layers.splice(i, 1);
  pastedAnnotations.delete(`paste:${id}`);
  docs.delete(id);
  if (!stack.layers.length) {
    if (isNative) closeSelf();
    return;
  }
  if (i === 0) showLayer(stack.layers[0].id, { from: 1 });
  else renderStack();
}

export function stackClose(id) {
  if (stack.layers.length === 1 && isNative) {
    closeSelf();
    return;
  }
  stackRemove(id);
}

const reports = { last: Promise.resolve() };

export function stackReport() {
  const front = stack.layers[0];
  const entry = front ? docs.get(front.id) : null;
  if (entry) {
    const title = $('floatTitle');
    if (title) {
      title.textContent = entry.name;
      title.title = entry.path || entry.name;
    }
  }
  if (!isNative) return;
  const layers = stack.layers.map((layer) => ({ id: layer.key, path: docs.get(layer.id)?.path || '' }));
  // One report at a time, every one of them: the shell counts a handed-over
  // layer until a report shows it, and reports overtaking each other would
  // leave it an older stack.
  reports.last = reports.last.then(() => stackInvoke('float_report', { layers })).catch(() => {});
  if (entry) stackInvoke('set_float_title', { title: entry.name }).catch(() => {});
}

function stackPart(kind, layer, make) {
  const holder = kind === 'dot' ? $('stackDots') : $('stackEdges');
  let el = holder?.querySelector(`[data-id="${CSS.escape(layer.id)}"]`);
  if (el || !holder) return { el, fresh: false };
  el = make();
  el.dataset.id = layer.id;
  el.style.setProperty('--c', layer.color);
  holder.append(el);
  return { el, fresh: true };
}

export function renderStack(opts = {}) {
  const n = stack.layers.length;
  const root = document.documentElement;
  root.classList.toggle('stacked', n > 1);
  const edges = $('stackEdges');
  const top = $('stackTop');
  if (edges) edges.hidden = n < 2;
  if (top) {
    top.hidden = n < 2;
    top.style.setProperty('--n', String(n));
  }
  root.style.setProperty('--stack-c', n ? stack.layers[0].color : 'transparent');
  const frontEntry = n ? docs.get(stack.layers[0].id) : null;
  if ($('stackName')) $('stackName').textContent = frontEntry?.name || '';
  const ids = new Set(stack.layers.map((layer) => layer.id));
  for (const el of document.querySelectorAll('#stackEdges [data-id], #stackDots [data-id]')) {
    if (!ids.has(el.dataset.id)) el.remove();
  }
  const motion = !prefersReduced();
  stack.layers.forEach((layer, d) => {
    const name = docs.get(layer.id)?.name || '';
    const edge = stackPart('edge', layer, () => {
      const div = document.createElement('div');
      div.className = 'stack-edge';
      return div;
    }).el;
    const made = stackPart('dot', layer, () => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'stack-dot';
      const tip = document.createElement('span');
      tip.className = 'tip';
      button.append(tip);
      return button;
    });
    const dot = made.el;
    if (made.fresh && dot) {
      dotBinding.bind?.(dot, layer.id);
      if (d === 0 && opts.enter && motion) {
        dot.animate([{ transform: 'scale(.4)', opacity: 0 }, { transform: 'scale(1)', opacity: 1 }],
          { duration: 420, delay: 120, easing: EASE, fill: 'backwards' });
      }
    }
    for (const el of [edge, dot]) el?.style.setProperty('--d', String(d));
    if (dot) {
      dot.classList.toggle('front', d === 0);
      dot.querySelector('.tip').textContent = name;
      dot.setAttribute('aria-label', name);
    }
  });
  stackReport();
  const box = $('readerWrap');
  if (!motion || !box) return;
  if (opts.enter) {
    box.animate([{ transform: 'translate(34px, -26px)', opacity: 0 }, { transform: 'none', opacity: 1 }],
      { duration: 520, easing: EASE });
  } else if (opts.from) {
    const j = Math.min(opts.from, 4);
    box.animate([
      { transform: `translate(${11 * j}px, ${-7 * j}px)`, offset: 0 },
      { transform: `translate(${11 * j + 30}px, ${-7 * j}px)`, offset: 0.38 },
      { transform: 'none', offset: 1 },
    ], { duration: 560, easing: EASE });
  }
}

export function showInFloat(file) {
  return stackAdd(file);
}

export async function dropOnFloat(files) {
  const file = [...(files || [])].find((f) => /\.(md|markdown)$/i.test(f?.name || ''));
  if (!file) return;
  try {
    const text = await file.text();
    stackAdd({ name: file.name, content: text });
  } catch {
    toast(t('openFail'));
  }
}
