// Floating readers as cards inside the page (a plain browser, phones and
// tablets): at most two, movable by their head and resizable from a corner.
import { $ } from '../core/dom.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { icon } from '../icons/icons.js';
import { decorateReading, cleanupReading } from '../reading/framework.js';
import { docs, floatOrder, floatZ } from '../docs/state.js';
import { activateDoc } from '../docs/docs.js';
import {
  parseToFragment, wrapBlocks, markShortColumns, bindCodeCopies, enhanceKeywordCopies, enhanceCopyBlocks,
  normalizeBlockClasses, wireProseLinks,
} from '../render/pipeline.js';

const MAX_CARDS = 2;
const NARROW = 768;
const cleanups = new Map();

const cardOf = (id) => $('floatLayer')?.querySelector(`.float-card[data-id="${CSS.escape(id)}"]`) || null;

function raise(card) {
  floatZ.value += 1;
  card.style.zIndex = String(floatZ.value);
}

export function bindOneFloatDrag(card, head, signal) {
  let offset = null;
  head.addEventListener('mousedown', (event) => {
    if (event.target.closest('button')) return;
    const box = card.getBoundingClientRect();
    offset = { x: event.clientX - box.left, y: event.clientY - box.top };
    raise(card);
    event.preventDefault();
  }, { signal });
  window.addEventListener('mousemove', (event) => {
    if (!offset) return;
    card.style.left = `${Math.min(window.innerWidth - 80, Math.max(0, event.clientX - offset.x))}px`;
    card.style.top = `${Math.min(window.innerHeight - 80, Math.max(0, event.clientY - offset.y))}px`;
  }, { signal });
  const end = () => { offset = null; };
  window.addEventListener('mouseup', end, { signal });
  window.addEventListener('blur', end, { signal });
}

export function bindOneFloatResize(card, handle, signal) {
  let start = null;
  const keepScroll = () => {
    const wrap = $('readerWrap');
    if (wrap) wrap.scrollTop = start.readerTop;
    document.scrollingElement?.scrollTo(start.pageLeft, start.pageTop);
  };
  handle.addEventListener('mousedown', (event) => {
    event.preventDefault();
    event.stopPropagation();
    const box = card.getBoundingClientRect();
    start = {
      x: event.clientX, y: event.clientY, width: box.width, height: box.height, left: box.left, top: box.top,
      readerTop: $('readerWrap')?.scrollTop || 0, pageLeft: window.scrollX, pageTop: window.scrollY,
    };
    Object.assign(card.style, { left: `${box.left}px`, top: `${box.top}px`, right: 'auto', bottom: 'auto' });
    raise(card);
  }, { signal });
  window.addEventListener('mousemove', (event) => {
    if (!start) return;
    event.preventDefault();
    const width = Math.min(Math.max(300, window.innerWidth - start.left - 8), Math.max(300, start.width + event.clientX - start.x));
    const height = Math.min(Math.max(240, window.innerHeight - start.top - 8), Math.max(240, start.height + event.clientY - start.y));
    Object.assign(card.style, { width: `${width}px`, height: `${height}px`, left: `${start.left}px`, top: `${start.top}px` });
    keepScroll();
  }, { signal });
  window.addEventListener('mouseup', () => {
    if (!start) return;
    keepScroll();
    start = null;
  }, { signal });
  window.addEventListener('blur', () => { start = null; }, { signal });
}

export function openFloatCard(id) {
  if (window.innerWidth <= NARROW) {
    activateDoc(id);
    return;
  }
  const entry = docs.get(id);
  const layer = $('floatLayer');
  if (!entry || !layer) return;
  const existing = cardOf(id);
  if (existing) {
    raise(existing);
    floatOrder.splice(floatOrder.indexOf(id), 1);
    floatOrder.push(id);
    return;
  }
  let replaced = false;
  if (floatOrder.length >= MAX_CARDS) {
    closeFloatCard(floatOrder[0]);
    replaced = true;
  }
  const slot = floatOrder.length;
  const card = document.createElement('div');
  card.className = 'float-card';
  card.dataset.id = id;
  card.style.left = `${Math.max(24, window.innerWidth - (slot ? 900 : 460))}px`;
  card.style.top = `${slot ? 100 : 72}px`;

  const head = document.createElement('div');
  head.className = 'float-head';
  const name = document.createElement('span');
  name.className = 'float-name';
  name.textContent = entry.name;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'icon-btn small';
  close.innerHTML = icon('close');
  close.setAttribute('aria-label', t('floatClose'));
  close.title = t('floatClose');
  close.addEventListener('click', () => closeFloatCard(id));
  head.append(name, close);

  const body = document.createElement('div');
  body.className = 'float-body';
  const prose = document.createElement('article');
  prose.className = 'prose';
  prose.append(parseToFragment(entry.content).fragment);
  body.append(prose);
  wrapBlocks(prose);
  markShortColumns(prose);
  bindCodeCopies(prose);
  enhanceKeywordCopies(prose);
  enhanceCopyBlocks(prose);
  normalizeBlockClasses(prose);
  wireProseLinks(prose, { scrollRoot: body });

  const handle = document.createElement('div');
  handle.className = 'float-resize';
  handle.innerHTML = icon('resize');
  handle.title = 'Resize';

  card.append(head, body, handle);
  layer.append(card);
  decorateReading(prose, entry.content);

  const controller = new AbortController();
  bindOneFloatDrag(card, head, controller.signal);
  bindOneFloatResize(card, handle, controller.signal);
  card.addEventListener('mousedown', () => raise(card), { signal: controller.signal });
  cleanups.set(id, () => {
    controller.abort();
    queueMicrotask(() => cleanupReading(prose));
  });
  floatOrder.push(id);
  raise(card);
  if (replaced) toast(t('floatFull'));
}

function cleanUp(id) {
  cleanups.get(id)?.();
  cleanups.delete(id);
}

export function closeFloatCard(id) {
  if (id === null || id === undefined) {
    for (const open of [...floatOrder]) cleanUp(open);
    $('floatLayer')?.replaceChildren();
    floatOrder.length = 0;
    return;
  }
  const card = cardOf(id);
  if (!card) return;
  cleanUp(id);
  card.remove();
  const at = floatOrder.indexOf(id);
  if (at >= 0) floatOrder.splice(at, 1);
}
