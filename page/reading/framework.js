// Decorations of a rendered document under the reading themes: what every
// render marks (whatever the theme), and what each measurement adds for the
// theme in force. Decorations add classes, wrappers and hidden boxes only;
// the document's text is never changed.
import { app } from '../core/state.js';
import { provide } from '../core/hooks.js';
import { emit } from '../core/events.js';
import { academicMetadata, paintAcademicNotes } from './academic.js';
import { screenplayMarkup, findScenes } from './screenplay.js';
import { screenplayPages } from './sheets.js';
import { typeHeadings, typeHeadingsNearFirst, startInk } from './typewriter.js';
import { measureLines, paintLines } from './lines.js';

// Rendered root -> its ReadingState.
export const readingStates = new Map();

const MEASURE_DELAY_MS = 100;
const LONG_LINES = 5000;
const MAX_HEIGHT_RUNS = 8;
const LONG_CHARS = 100000;
const INK_BLOCKS = new Set(['P', 'UL', 'OL', 'BLOCKQUOTE', 'H1', 'H2', 'H3']);
const HEADINGS = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
const BOXES = ['academic-meta', 'academic-lines', 'academic-notes'];
const OWN_NUMBER = /^\s*(?:[一二三四五六七八九十百零〇]+\s*[、.．]|\d+(?:\.\d+)*\s*[、.．)）]|第\s*[一二三四五六七八九十百零〇\d]+\s*[章节部分篇])/;
const CJK = /[\u3400-\u9FFF\u3040-\u30FF\uAC00-\uD7AF]/gu;
const LETTERS = /[\p{L}\p{N}]/gu;

// The print layout freezes every measured decoration where it stands.
export function printLayoutActive() {
  return document.documentElement.classList.contains('print-layout');
}

export function ownNumber(text) {
  return OWN_NUMBER.test(text);
}

export function isLong(raw) {
  const text = String(raw ?? '');
  if (text.length > LONG_CHARS) return true;
  let feeds = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
    if (++feeds >= LONG_LINES) return true;
  }
  return false;
}

function classifyBlockInk(el) {
  if (!INK_BLOCKS.has(el.tagName)) return;
  const text = el.textContent;
  const cjk = text.match(CJK)?.length ?? 0;
  const letters = text.match(LETTERS)?.length ?? 0;
  el.classList.toggle('ink-cjk', cjk > 0 && cjk / Math.max(1, letters) >= 0.5);
}

function classifyInk(root) {
  for (const el of root.children) classifyBlockInk(el);
}

// `carry` holds whether the blocks before `root`'s first one stand in a
// section, for a document decorated one slice at a time.
function markSections(root, carry = { inSection: false }) {
  let { inSection } = carry;
  for (const el of root.children) {
    if (el.tagName === 'H2') {
      inSection = true;
      el.classList.toggle('own-number', ownNumber(el.textContent));
    } else if (el.tagName === 'H1') {
      inSection = false;
    }
    const indent = inSection && !HEADINGS.has(el.tagName) && !BOXES.some((name) => el.classList.contains(name));
    el.classList.toggle('academic-indent', indent);
  }
  carry.inSection = inSection;
}

function markLong(root, raw) {
  const long = String(isLong(raw));
  // The attribute styles the whole document: written only when it changes.
  if (root.dataset.long !== long) root.dataset.long = long;
}

// A document about to be made in slices: what concerns it whole is set while
// it is still empty. Answers what passes from slice to slice.
export function decorateStart(root, raw) {
  if (root) markLong(root, raw);
  return { inSection: false, scenes: new Map() };
}

// The marks that concern each block, given to a slice of a document made in
// slices before it joins the root (`carry` passes from slice to slice).
export function decorateSlice(fragment, carry) {
  classifyInk(fragment);
  markSections(fragment, carry);
  findScenes(fragment.children, carry.scenes);
}

// A list made over several slices has grown by a run of items: its ink is
// that of all of them. Its marks keep the order its slice gave them.
function decorateListRun(list) {
  const indent = list.classList.contains('academic-indent');
  list.classList.remove('academic-indent');
  classifyBlockInk(list);
  list.classList.toggle('academic-indent', indent);
}

const BLOCK_MARKS = ['ink-cjk', 'academic-indent', 'own-number'];

// Blocks a copy block took off the root lose the marks their slice gave them.
export function clearBlockMarks(boxes) {
  for (const box of boxes) for (const el of box.children) el.classList.remove(...BLOCK_MARKS);
}

// `blocksDecorated`: every block already has its own marks (decorateSlice,
// whose `carry` is `decor`), so that only what looks across the document is
// done here.
export function decorateReading(root, raw, { blocksDecorated = false, decor = null } = {}) {
  if (!root) return;
  academicMetadata(root, raw);
  screenplayMarkup(root, blocksDecorated ? decor?.scenes : null);
  if (!blocksDecorated) {
    classifyInk(root);
    markSections(root);
  }
  markLong(root, raw);
  const state = readingStates.get(root) ?? createState(root);
  scheduleReading(state);
}

function createState(root) {
  const scroll = root.closest('.float-body') ?? document.getElementById('readerWrap') ?? document.scrollingElement;
  const state = {
    root, scroll, version: 0, positions: [], timer: 0, frame: 0, ink: null,
    width: 0, height: 0, column: 0, sheetWidth: 0, heightRuns: 0, measuring: 0, typing: 0, onScroll: null, resize: null, box: null, struck: null,
  };
  state.onScroll = () => {
    if (state.frame) return;
    state.frame = requestAnimationFrame(() => {
      state.frame = 0;
      paintReadingLines(state);
    });
  };
  scroll?.addEventListener('scroll', state.onScroll, { passive: true });
  const column = root.parentElement;
  // The scroller's outer box holds still while the text in it is laid out
  // again; the column's height does not, and laying the text out from the
  // column's own report would change a size already reported in that frame.
  const frame = scroll instanceof Element && scroll !== column && scroll.contains(column) ? scroll : null;
  state.resize = new ResizeObserver((entries) => {
    for (const entry of entries) {
      if (entry.target === root) onRootResize(state, entry.contentRect);
      else if (entry.target === frame) onFrameResize(state);
      else onColumnResize(state, entry.contentRect);
    }
  });
  state.resize.observe(root);
  // A script on sheets keeps a fixed width, so the column around it tells
  // when the window becomes too narrow for a sheet, or wide enough again.
  if (column) state.resize.observe(column);
  if (frame) state.resize.observe(frame, { box: 'border-box' });
  readingStates.set(root, state);
  return state;
}

function contentWidth(el) {
  const style = getComputedStyle(el);
  const edges = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((sum, key) => sum + (parseFloat(style[key]) || 0), 0);
  return el.getBoundingClientRect().width - edges;
}

function onRootResize(state, box) {
  const sameWidth = Math.abs(box.width - state.width) < 0.5;
  if (sameWidth && Math.abs(box.height - state.height) < 0.5) return;
  state.width = box.width;
  state.height = box.height;
  // Sheets and numbers change the root's height, which reports back here:
  // a run of height-only changes is cut off so the loop always settles.
  state.heightRuns = sameWidth ? state.heightRuns + 1 : 0;
  if (state.heightRuns > MAX_HEIGHT_RUNS) return;
  schedule(state);
}

function onColumnResize(state, box) {
  if (Math.abs(box.width - state.column) < 0.5) return;
  state.column = box.width;
  scheduleReading(state);
}

// A column that just became wide enough for a sheet, or too narrow for one,
// gets its layout in this frame rather than after the debounce.
function onFrameResize(state) {
  if (!sheetsTurn(state)) return;
  state.heightRuns = 0;
  state.version += 1;
  clearTimeout(state.timer);
  state.timer = 0;
  measureReading(state);
  // The column's next report is this layout's own.
  state.column = contentWidth(state.root.parentElement);
  tellSettled();
}

function sheetsTurn(state) {
  const { root } = state;
  if (!state.sheetWidth || app.reading !== 'screenplay' || printLayoutActive() || !root.classList.contains('sp-script')) return false;
  const fits = root.parentElement.getBoundingClientRect().width >= state.sheetWidth;
  return fits !== root.classList.contains('sp-paged');
}

export function scheduleReading(state) {
  state.heightRuns = 0;
  schedule(state);
}

function schedule(state) {
  if (printLayoutActive()) return;
  state.version += 1;
  clearTimeout(state.timer);
  state.timer = setTimeout(() => {
    state.timer = 0;
    measureReading(state);
    tellSettled();
  }, MEASURE_DELAY_MS);
}

function stopInk(state) {
  state.ink?.disconnect();
  state.ink = null;
  for (const el of state.root.querySelectorAll('.ink-visible')) el.classList.remove('ink-visible');
}

export function measureReading(state) {
  if (printLayoutActive()) return;
  const { root } = state;
  const theme = app.reading;
  stopInk(state);
  if (theme === 'typewriter') {
    typeInSlices(state);
    startInk(state);
  } else {
    typeHeadings(root, false);
  }
  screenplayPages(state);
  for (const el of root.querySelectorAll(':scope > .academic-lines, :scope > .academic-notes')) el.remove();
  state.positions = [];
  state.box = null;
  // Typed headings can move the text without changing its size.
  emit('textMoved', { cause: 'laidOut' });
  if (theme !== 'academic' || !root.isConnected) return;
  const box = document.createElement('div');
  box.className = 'academic-lines';
  box.setAttribute('aria-hidden', 'true');
  root.append(box);
  state.box = box;
  const version = state.version;
  const live = () => state.version === version && root.isConnected && app.reading === 'academic' && !printLayoutActive();
  state.measuring = version;
  measureLines(root, live).then((positions) => {
    if (state.measuring === version) state.measuring = 0;
    if (positions && live()) {
      state.positions = positions;
      paintReadingLines(state);
      paintAcademicNotes(root);
    }
    tellSettled();
  });
}

function typeInSlices(state) {
  const { root, version } = state;
  const live = () => state.version === version && root.isConnected && app.reading === 'typewriter' && !printLayoutActive();
  state.typing = version;
  typeHeadingsNearFirst(root, live).then((done) => {
    if (state.typing === version) state.typing = 0;
    // Typed headings can move the text without changing its size.
    if (done) emit('textMoved', { cause: 'laidOut' });
    tellSettled();
  });
}

// True when no root has a measurement pending or running: every line number,
// typed heading and sheet of the current theme is placed.
export function readingSettled() {
  return [...readingStates.values()].every((state) => !state.timer && !state.measuring && !state.typing);
}

// What needs the finished layout (an image card taking the page's line
// numbers) waits for it here: a measurement being redone has no lines yet.
const settleWaiters = [];
export function readingSettles() {
  return readingSettled() ? Promise.resolve() : new Promise((resolve) => settleWaiters.push(resolve));
}

function tellSettled() {
  if (!settleWaiters.length || !readingSettled()) return;
  for (const resolve of settleWaiters.splice(0)) resolve();
}

export function paintReadingLines(state) {
  if (app.reading !== 'academic' || !state.box?.isConnected) return;
  paintLines(state);
}

// Roots that left the page (a closed floating card) lose their state, their
// listeners and their observers.
export function cleanupReading() {
  for (const [root, state] of readingStates) {
    if (root.isConnected) continue;
    state.version += 1;
    clearTimeout(state.timer);
    if (state.frame) cancelAnimationFrame(state.frame);
    state.resize?.disconnect();
    state.ink?.disconnect();
    state.scroll?.removeEventListener('scroll', state.onScroll);
    readingStates.delete(root);
  }
  tellSettled();
}

export function refreshReading() {
  cleanupReading();
  for (const state of readingStates.values()) scheduleReading(state);
}

// Called by the export area when it lays the page out for print: every
// measurement in flight is dropped and nothing new starts until the layout
// ends (then `refreshReading`).
export function holdReadingForPrint() {
  for (const state of readingStates.values()) {
    state.version += 1;
    clearTimeout(state.timer);
    state.timer = 0;
    stopInk(state);
    // Paper gets every heading typed, not those the slices had reached.
    if (state.typing) typeHeadings(state.root, app.reading === 'typewriter');
    state.typing = 0;
  }
  tellSettled();
}

provide('decorateReading', decorateReading);
provide('decorateSlice', decorateSlice);
provide('decorateListRun', decorateListRun);
provide('decorateStart', decorateStart);
provide('clearBlockMarks', clearBlockMarks);
document.fonts?.ready.then(() => refreshReading());
