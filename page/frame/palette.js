// A day/night or tone switch changes the custom properties every colour rule
// reads. The engine restyles every element under a changed custom property
// in full, in one task: on a long text that is over a second in which no
// input is handled. So a long text keeps its old palette while the root
// takes the new one, and its blocks take the new one a slice a frame, those
// in view first (they are in the first frame). An element whose custom
// properties come out unchanged stops the restyle there, which is what lets
// the text hold and its blocks change alone.

const HELD = 'palette-held';
const LONG_ELEMENTS = 3000;
const SLICE_MS = 12;
const CHUNK_ELEMENTS = 300;

// Text root -> { frozen, changed: Map(name -> value), order, next, phase, timer, byFrame }.
const holds = new Map();
let names = null;

// Every property a palette can change: the custom properties of every rule
// (some are set below the root from the root's), and the colour scheme
// (which restyles everything too).
function paletteNames() {
  if (names) return names;
  const found = new Set(['color-scheme']);
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule.cssRules) walk(rule.cssRules);
      if (rule.style) for (const name of rule.style) if (name.startsWith('--')) found.add(name);
    }
  };
  for (const sheet of document.styleSheets) {
    try { walk(sheet.cssRules); } catch { /* a sheet not readable here sets no palette */ }
  }
  names = [...found];
  return names;
}

// What a text inherits: its parent's values (the text declares none itself).
function inherited(root) {
  const style = getComputedStyle(root.parentElement);
  const values = new Map();
  for (const name of paletteNames()) {
    const value = style.getPropertyValue(name);
    if (value) values.set(name, value);
  }
  return values;
}

function put(el, values) {
  for (const [name, value] of values) el.style.setProperty(name, value);
}

function clear(el, keys) {
  for (const name of keys) el.style.removeProperty(name);
}

function isLongText(root) {
  return root.isConnected && !!root.parentElement && root.getElementsByTagName('*').length > LONG_ELEMENTS;
}

// The blocks in the order they take the palette: from the first one in view
// outward, below before above.
function viewOrder(root) {
  const blocks = [...root.children];
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].getBoundingClientRect().bottom < 0) lo = mid + 1;
    else hi = mid;
  }
  const order = [];
  for (let below = lo, above = lo - 1; below < blocks.length || above >= 0;) {
    if (below < blocks.length) order.push(blocks[below++]);
    if (below < blocks.length) order.push(blocks[below++]);
    if (above >= 0) order.push(blocks[above--]);
  }
  return order;
}

// Before the root's palette changes: every long text keeps the one it wears.
export function holdPalettes() {
  for (const root of document.querySelectorAll('.prose')) {
    const hold = holds.get(root);
    if (!hold && !isLongText(root)) continue;
    const before = inherited(root);
    if (!hold) {
      put(root, before);
      holds.set(root, { frozen: before, changed: new Map(), order: [], next: 0, phase: 'take', timer: 0 });
    } else if (hold.phase === 'give') {
      // The text had already taken the palette: it holds that one now.
      put(root, before);
      hold.frozen = before;
    }
  }
}

// After: the blocks in view take the root's palette now, the rest in slices.
export function passPalettes() {
  for (const [root, hold] of holds) {
    stop(hold);
    const after = inherited(root);
    for (const el of root.querySelectorAll(`:scope > .${HELD}`)) give(hold, el);
    hold.changed = new Map([...after].filter(([name, value]) => hold.frozen.get(name) !== value));
    for (const name of hold.frozen.keys()) if (!after.has(name)) hold.changed.set(name, 'initial');
    hold.order = viewOrder(root);
    hold.next = 0;
    hold.phase = 'take';
    const height = window.innerHeight;
    while (hold.next < hold.order.length && hold.order[hold.next].getBoundingClientRect().top < height) take(hold, hold.order[hold.next++]);
    later(root, hold);
  }
}

// One slice a frame, so that every frame between two slices is drawn; a
// hidden window draws none and goes on by timer.
function later(root, hold) {
  const run = () => slice(root, hold);
  hold.timer = document.hidden ? setTimeout(run) : requestAnimationFrame(run);
  hold.byFrame = !document.hidden;
}

function stop(hold) {
  if (hold.byFrame) cancelAnimationFrame(hold.timer);
  else clearTimeout(hold.timer);
  hold.timer = 0;
}

function take(hold, el) {
  put(el, hold.changed);
  el.classList.add(HELD);
}

function give(hold, el) {
  clear(el, hold.changed.keys());
  el.classList.remove(HELD);
}

// One slice: blocks take (or give back) the palette until the slice's time is
// spent, a chunk at a time, each chunk's restyle forced here so it is counted.
function slice(root, hold) {
  hold.timer = 0;
  if (!root.isConnected) {
    holds.delete(root);
    return;
  }
  const start = performance.now();
  const step = hold.phase === 'take' ? take : give;
  while (hold.next < hold.order.length && performance.now() - start < SLICE_MS) {
    let count = 0;
    let last = null;
    while (hold.next < hold.order.length && count < CHUNK_ELEMENTS) {
      last = hold.order[hold.next++];
      if (last.parentNode !== root) continue;
      step(hold, last);
      // Giving back restyles the block alone: its own palette is unchanged.
      count += step === take ? last.getElementsByTagName('*').length + 1 : 1;
    }
    if (last) getComputedStyle(last).color;
  }
  if (hold.next < hold.order.length) {
    later(root, hold);
    return;
  }
  if (hold.phase === 'take') {
    // Every block wears the new palette: the text takes it too, which
    // restyles only the blocks themselves, then they let it go.
    clear(root, hold.frozen.keys());
    hold.phase = 'give';
    hold.next = 0;
    later(root, hold);
    return;
  }
  holds.delete(root);
}

// A change that is not only the palette (a reading theme, a new text)
// restyles the whole text anyway: holds end at once.
export function releasePalettes() {
  for (const [root, hold] of holds) {
    stop(hold);
    clear(root, hold.frozen.keys());
    for (const el of root.querySelectorAll(`:scope > .${HELD}`)) give(hold, el);
  }
  holds.clear();
}

// A copy of blocks made while their text was taking a palette: the blocks
// lose what they wore for it and keep any style of their own.
export function dropHeldPalette(holder) {
  for (const el of holder.querySelectorAll(`.${HELD}`)) {
    for (const name of [...el.style]) if (name.startsWith('--') || name === 'color-scheme') el.style.removeProperty(name);
    if (!el.style.length) el.removeAttribute('style');
    el.classList.remove(HELD);
    if (!el.classList.length) el.removeAttribute('class');
  }
}

// True when no text is still taking a palette.
export function palettesSettled() {
  return holds.size === 0;
}
