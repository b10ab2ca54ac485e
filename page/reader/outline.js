// The outline's entries in the pane, and the one marked current.
//
// A long outline is drawn through a window: every entry keeps its place in a
// list as tall as the whole outline, but only the entries in and near the
// pane's view exist as elements. With tens of thousands of entries in the
// pane, the engine's every frame (a scroll of the text, the pane following
// the reader, a slice of a long document joining it) costs time in
// proportion to all of them; through the window it costs the few dozen
// drawn.
import { $, scrollBehavior, lastAtOrAbove } from '../core/dom.js';

// Outlines with more entries than this are drawn through the window.
export const WINDOW_FROM = 2000;

// Entries drawn beyond the pane's view on either side.
const OVERSCAN = 40;

// Kept this far inside the pane's view when it follows the current entry.
const FOLLOW_MARGIN = 40;

const outline = {
  // The headings listed, in document order ({ id, level, text }).
  entries: [],
  // Heading id → index of its first entry.
  index: new Map(),
  // The index of the entry marked current, or -1.
  active: -1,
  windowed: false,
  // The drawn entries' list items by index: every entry until the window.
  drawn: new Map(),
  // Through the window: each entry's top within the list, the height of an
  // entry of each level, the list's place in the pane's scrolled content
  // (-1: to be measured), the range of entries drawn, the frame asked for to
  // draw it, and the watch on the pane's size.
  tops: [],
  heights: null,
  listTop: -1,
  from: 0,
  to: 0,
  frame: 0,
  observer: null,
};

function entryItem(heading) {
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.className = `l${heading.level}`;
  link.href = `#${heading.id}`;
  link.textContent = heading.text;
  item.append(link);
  return item;
}

const linkAt = (i) => outline.drawn.get(i)?.firstChild ?? null;

export function clearOutline() {
  const list = $('tocList');
  if (list) {
    list.replaceChildren();
    list.classList.remove('windowed');
    list.style.removeProperty('height');
  }
  cancelAnimationFrame(outline.frame);
  Object.assign(outline, {
    entries: [], index: new Map(), active: -1, windowed: false,
    tops: [], heights: null, listTop: -1, drawn: new Map(), from: 0, to: 0, frame: 0,
  });
}

// Appends an entry for each of `headings` (levels 1 to 3, document order).
export function appendOutline(headings) {
  const list = $('tocList');
  if (!list || !headings.length) return;
  const first = outline.entries.length;
  for (const [k, heading] of headings.entries()) {
    outline.entries.push(heading);
    if (!outline.index.has(heading.id)) outline.index.set(heading.id, first + k);
  }
  if (outline.windowed) {
    scheduleDraw();
    return;
  }
  if (outline.entries.length > WINDOW_FROM) {
    startWindow(list);
    return;
  }
  const items = document.createDocumentFragment();
  for (const [k, heading] of headings.entries()) {
    const item = entryItem(heading);
    outline.drawn.set(first + k, item);
    items.append(item);
  }
  list.append(items);
}

// The window is drawn, measured and placed in the next frame, so that the
// task that adds the entries forces no layout of a document being made.
function startWindow(list) {
  list.replaceChildren();
  list.classList.add('windowed');
  outline.drawn.clear();
  outline.windowed = true;
  outline.listTop = -1;
  const pane = $('tocPane');
  // Added once: the same listener is not added twice.
  pane?.addEventListener('scroll', scheduleDraw, { passive: true });
  if (pane && !outline.observer && typeof ResizeObserver === 'function') {
    // The pane's height (window size, drawer) and the head above the list
    // change what is in view.
    outline.observer = new ResizeObserver(() => {
      outline.listTop = -1;
      scheduleDraw();
    });
    outline.observer.observe(pane);
  }
  scheduleDraw();
}

// The height of an entry of each level, from one drawn of each.
function measureHeights(list) {
  const probes = [1, 2, 3].map((level) => entryItem({ level, id: '', text: 'M' }));
  list.append(...probes);
  const heights = probes.map((item) => item.offsetHeight || 29);
  for (const item of probes) item.remove();
  return heights;
}

// The tops of the entries added since the last call, and the list's height.
function placeEntries(list) {
  outline.heights ??= measureHeights(list);
  const { entries, tops, heights } = outline;
  const first = tops.length;
  if (first === entries.length) return;
  let y = first ? tops[first - 1] + heights[entries[first - 1].level - 1] : 0;
  for (let i = first; i < entries.length; i += 1) {
    tops[i] = y;
    y += heights[entries[i].level - 1];
  }
  list.style.height = `${y}px`;
}

function scheduleDraw() {
  if (!outline.windowed || outline.frame) return;
  outline.frame = requestAnimationFrame(() => {
    outline.frame = 0;
    drawWindow();
  });
}

// The index of the last entry whose top is at or above `y` (0 when none).
const entryAt = (y) => Math.max(0, lastAtOrAbove(outline.tops, y));

function listTop(pane, list) {
  if (outline.listTop < 0) outline.listTop = list.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
  return outline.listTop;
}

// Draws the entries in and near the pane's view at `scrollTop` (the pane's
// own offset when not given). Entries still in range stay as they are, so
// that a focused entry keeps its focus while the pane scrolls.
function drawWindow(scrollTop) {
  const pane = $('tocPane');
  const list = $('tocList');
  if (!outline.windowed || !pane || !list) return;
  placeEntries(list);
  const count = outline.entries.length;
  const top = (scrollTop ?? pane.scrollTop) - listTop(pane, list);
  const view = pane.clientHeight || window.innerHeight;
  const need = [entryAt(top), Math.min(count, entryAt(top + view) + 1)];
  if (need[0] >= outline.from && need[1] <= outline.to) return;
  const from = Math.max(0, need[0] - OVERSCAN);
  const to = Math.min(count, need[1] + OVERSCAN);
  const { drawn } = outline;
  for (const [i, item] of drawn) {
    if (i >= from && i < to) continue;
    item.remove();
    drawn.delete(i);
  }
  const make = (i) => {
    const item = entryItem(outline.entries[i]);
    item.style.top = `${outline.tops[i]}px`;
    if (i === outline.active) item.firstChild.classList.add('active');
    drawn.set(i, item);
    return item;
  };
  const kept = drawn.size > 0;
  const before = [];
  const after = [];
  for (let i = from; i < to; i += 1) {
    if (drawn.has(i)) continue;
    (kept && i < outline.from ? before : after).push(make(i));
  }
  list.prepend(...before);
  list.append(...after);
  outline.from = from;
  outline.to = to;
}

// The entry's top and bottom within the pane's scrolled content.
function entryBox(i, pane) {
  if (!outline.windowed) {
    const link = linkAt(i);
    const top = link.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
    return { top, bottom: top + link.offsetHeight };
  }
  const list = $('tocList');
  placeEntries(list);
  const top = listTop(pane, list) + outline.tops[i];
  return { top, bottom: top + outline.heights[outline.entries[i].level - 1] };
}

// Marks the entry of heading `id` current and keeps it in the pane's view.
export function markOutline(id) {
  const i = outline.index.get(id) ?? -1;
  // Measure before the classes change, so the pane is laid out only once.
  const pane = $('tocPane');
  let to = null;
  if (pane && i >= 0 && pane.scrollHeight > pane.clientHeight) {
    const { top, bottom } = entryBox(i, pane);
    const view = pane.clientHeight;
    if (top < pane.scrollTop + FOLLOW_MARGIN) to = Math.max(0, top - FOLLOW_MARGIN);
    else if (bottom > pane.scrollTop + view - FOLLOW_MARGIN) to = bottom - view + FOLLOW_MARGIN;
  }
  if (outline.active !== i) linkAt(outline.active)?.classList.remove('active');
  outline.active = i;
  linkAt(i)?.classList.add('active');
  if (to === null) return;
  const behavior = scrollBehavior();
  // A jump is drawn where the pane lands; a smooth scroll draws its way
  // there as the pane moves.
  if (outline.windowed && behavior !== 'smooth') drawWindow(to);
  pane.scrollTo({ top: to, behavior });
}
