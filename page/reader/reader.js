// The reader: shows one document (or the start page), builds its outline and
// follows the reading position with the progress hairline, the active outline
// entry and the scroll buttons.
import { $, prefersReduced, scrollBehavior, lastAtOrAbove, nextTask, afterFrame } from '../core/dom.js';
import { app, storage, LS, launch } from '../core/state.js';
import { emit } from '../core/events.js';
import { t, applyI18n } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { applyLayout } from '../frame/theme.js';
import { releasePalettes } from '../frame/palette.js';
import { parseToFragment, enhance, beginParse, beginSlices, enhanceSlice, enhanceWhole, wireProseLinks, tooDeeplyNested, continueList, mathFor } from '../render/pipeline.js';
import { parseAhead } from '../render/parse-ahead.js';
import { applyFocusUi, observeFocusScroll, disconnectFocusObserver, holdFocusBlock } from './focus.js';
import { clearOutline, appendOutline, markOutline } from './outline.js';
import { activeDoc } from '../docs/state.js';

export let headingNodes = [];
let tocLock = null;
let tocLockTimer = 0;
let tocLockFrame = 0;
let scrollFrame = 0;
const progressState = { last: 0, timer: 0, shown: -1 };

// Heading positions inside the scroll content, measured once per layout
// change rather than on every scroll frame: the frame update then only reads
// the scroll offset and searches this list.
const headingTops = { list: [], dirty: true, observer: null };

const LOCK_MS = 900;
const TARGET_MS = 1500;
const MOVING_MS = 700;

// The active entry of the document table, when it is one.
function activeEntry() {
  const entry = activeDoc();
  return entry && typeof entry === 'object' ? entry : null;
}

function keepText(entry) {
  if (entry?.ephemeral) return;
  const kept = storage.setItem(LS.content, app.raw) && storage.setItem(LS.filename, app.filename || '');
  if (kept) return;
  storage.removeItem(LS.content);
  storage.removeItem(LS.filename);
  toast(t('storageFull'));
}

function syncDocControls(hasDoc) {
  document.body.classList.toggle('has-doc', hasDoc);
  for (const el of document.querySelectorAll('.doc-only')) el.disabled = !hasDoc;
  const rename = $('btnRename');
  if (rename) rename.hidden = !hasDoc;
}

// A long document is made in slices: the first screen's worth of blocks is
// made and shown at once, the rest follows in short tasks after the first
// paint, so that the window keeps answering. While it is made the column is
// `aria-busy` and the hairline's track fills.
//   from: texts at least this long are made in slices
//   firstBytes: text made before the first paint
//   sliceMs: script time each later task aims at
//   joinRatio: slices made ahead join the document once their script time
//     is this many times the frame after the last join (0: every slice)
//   chainMs: slices held back run one after another for at most this long
//     before a frame is let through
//   stats: slices made, the times they joined the document, their script
//     time and that of the task that ends the making, for the benchmarks
export const making = { run: 0, from: 96000, firstBytes: 24000, sliceMs: 25, joinRatio: 1, chainMs: 100, whole: Promise.resolve(true), stats: null };

const MIN_SLICE = 16000;
const MAX_SLICE = 256000;

// Slices asked of the worker ahead of the one the page takes next.
const AHEAD = 2;

// The rest of the document being made, if any (parseAhead).
let rest = null;

// The first slice of a text takes the link definitions further on from a
// guess rather than wait for the whole text to be read; a text whose guess
// proved wrong is made again without one.
let unguessable = null;

// The text the next slice takes: as much as the script time per byte seen so
// far makes in `sliceMs`, growing at most twofold from one slice to the next
// (a slice's cost varies with what its text holds).
export function nextSliceBytes(bytes, made, spent, perByte) {
  const rate = Math.max(spent, 0.1) / Math.max(made, 1);
  const blended = perByte ? (perByte + rate) / 2 : rate;
  const size = Math.min(MAX_SLICE, bytes * 2, Math.max(MIN_SLICE, making.sliceMs / blended));
  return { bytes: Math.round(size), perByte: blended };
}


function showMaking(fraction) {
  const bar = $('readProgress');
  const prose = $('prose');
  if (fraction === null) prose?.removeAttribute('aria-busy');
  else prose?.setAttribute('aria-busy', 'true');
  if (!bar) return;
  bar.classList.toggle('making', fraction !== null);
  if (fraction !== null) bar.style.setProperty('--made', fraction.toFixed(3));
}

const isMaking = () => $('prose')?.getAttribute('aria-busy') === 'true';

// End pressed while a text is made takes the view to the end made so far at
// once (keyfocus.js), and the view then stays at the end as the rest joins
// and as the column grows after (diagrams drawn, say), until the reader
// scrolls back up or another text is shown. `top`: the furthest the view
// went meanwhile.
const endHold = { on: false, top: 0 };

function watchEndHold() {
  const wrap = $('readerWrap');
  if (!wrap) return;
  // A column that grew shorter (a drawing smaller than its code) pulls the
  // view up with it, still at the end: only a view left above the end lets go.
  const atEnd = wrap.scrollTop >= wrap.scrollHeight - wrap.clientHeight - 2;
  if (!atEnd && wrap.scrollTop < endHold.top - 2) dropEndHold();
  else endHold.top = wrap.scrollTop;
}

function dropEndHold() {
  endHold.on = false;
  $('readerWrap')?.removeEventListener('scroll', watchEndHold);
}

// Answers whether the text is being made (and the view now held).
export function holdEnd() {
  const wrap = $('readerWrap');
  if (!isMaking() || !wrap) return false;
  if (endHold.on) return true;
  endHold.on = true;
  endHold.top = wrap.scrollTop;
  wrap.addEventListener('scroll', watchEndHold, { passive: true });
  return true;
}

// Run after a frame, when the layout of what joined is done.
function keepAtEnd() {
  const wrap = $('readerWrap');
  if (endHold.on && wrap) wrap.scrollTop = wrap.scrollHeight;
}

function addSlice(prose, slice, slices) {
  enhanceSlice(slice.fragment, slices);
  joinSlice(prose, slice.fragment, slice.headings);
}

// `into`: the list, already in the document, that the fragment goes on with.
function joinSlice(prose, fragment, headings, into = null) {
  const headingEls = [...fragment.querySelectorAll('h1[id], h2[id], h3[id]')];
  if (into) continueList(into, fragment);
  prose.append(fragment);
  if (headingEls.length) {
    headingNodes.push(...headingEls);
    headingTops.dirty = true;
  }
  appendOutline(headings);
  emit('textMoved', { cause: 'grew' });
}

// Every slice was labelled and decorated as it was made, and its layout done
// in its own frame: the positions are read in the next frame, so that this
// task forces no layout of the whole document.
// Without `slices` (a failure shown in place of the document) all is done here.
function finishMaking(prose, welcome, slices) {
  let whole = !!slices;
  try {
    enhanceWhole(prose, { source: app.raw, welcome, slices });
  } catch (error) {
    showRenderFailure(prose, error);
    whole = false;
  }
  showMaking(null);
  if (endHold.on) afterFrame(keepAtEnd);
  if (whole) {
    headingTops.dirty = true;
    onReaderScroll();
  } else {
    applyI18n();
    observeHeadings();
  }
  observeFocusScroll();
}

// Makes the rest of `parse` (parseAhead) after the first paint. Answers true
// once the whole document is in, false when a newer render took over first.
//
// Each time the document grows, the engine's next frame costs a part in
// proportion to the whole document and a part in proportion to what was
// added. So slices made ahead wait in `held` and join the document together,
// once their script time is `joinRatio` times what the frame after the last
// join took: the frames then take a bounded share of the making, however
// long the document. Only a join changes what the window shows (the
// hairline included: every frame that paints anything costs the engine a
// picture of the whole window), so a join waits for a frame; the slices held
// before it follow one another task by task, with input taken between, and a
// frame let through every `chainMs`.
function makeRest(prose, parse, welcome, run, slices) {
  const total = app.raw.length || 1;
  let made = making.firstBytes;
  let pace = { bytes: making.firstBytes, perByte: 0 };
  const stats = { slices: 0, joins: 0, scriptMs: 0, longestMs: 0, finishMs: 0 };
  making.stats = stats;
  const held = { fragment: document.createDocumentFragment(), headings: [], ms: 0, into: null };
  let joinFrameMs = 0;
  let joinedAt = -1;
  const join = () => {
    joinSlice(prose, held.fragment, held.headings, held.into);
    held.headings = [];
    held.into = null;
    held.ms = 0;
    stats.joins += 1;
  };
  return new Promise((resolve) => {
    let framedAt = 0;
    const framed = () => {
      keepAtEnd();
      framedAt = performance.now();
      step();
    };
    const step = () => {
      if (run !== making.run) { resolve(false); return; }
      // Waiting for the worker is no script time of the page's.
      if (!parse.ready) {
        parse.whenReady(step);
        return;
      }
      const start = performance.now();
      if (joinedAt >= 0) {
        joinFrameMs = start - joinedAt;
        joinedAt = -1;
      }
      let slice = null;
      try {
        slice = parse.next();
        if (slice.wrongGuess) {
          parse.close();
          unguessable = app.raw;
          resolve(render(app.raw));
          return;
        }
        made += slice.made;
        enhanceSlice(slice.fragment, slices);
        // The list the slice goes on with is held, or in the document. Then
        // the first held element, if any, is the run of its items still to
        // join it.
        const { into } = slice;
        if (into && !into.isConnected) continueList(into, slice.fragment);
        else if (into && held.into) continueList(held.fragment.firstElementChild, slice.fragment);
        else if (into) held.into = into;
        held.fragment.append(slice.fragment);
        held.headings.push(...slice.headings);
      } catch (error) {
        parse.close();
        showRenderFailure(prose, error);
        finishMaking(prose, welcome, null);
        resolve(true);
        return;
      }
      const spent = performance.now() - start;
      held.ms += spent;
      const joined = parse.done || held.ms >= making.joinRatio * joinFrameMs;
      if (joined) join();
      const took = performance.now() - start;
      stats.slices += 1;
      stats.scriptMs += took;
      stats.longestMs = Math.max(stats.longestMs, took);
      if (parse.done) {
        const end = performance.now();
        finishMaking(prose, welcome, slices);
        stats.finishMs = performance.now() - end;
        resolve(true);
        return;
      }
      if (joined) joinedAt = performance.now();
      pace = nextSliceBytes(pace.bytes, slice.made, spent, pace.perByte);
      parse.ask(pace.bytes);
      if (joined) showMaking(Math.min(1, made / total));
      if (joined || performance.now() - framedAt >= making.chainMs) afterFrame(framed);
      else nextTask(step);
    };
    for (let i = 0; i < AHEAD; i += 1) parse.ask(pace.bytes);
    afterFrame(framed);
  });
}

// Answers true once the document is shown whole, or a promise of that for a
// document made in slices or one that waits for the math typesetter (false
// if a newer render took over first). While the typesetter loads, the window
// keeps what it showed.
export function render(md, name) {
  const wait = mathFor(md === undefined || md === null ? '' : String(md));
  if (!wait) return show(md, name);
  const run = ++making.run;
  rest?.close();
  rest = null;
  making.whole = wait.then(() => (run === making.run ? show(md, name) : false));
  return making.whole;
}

function show(md, name) {
  const run = ++making.run;
  rest?.close();
  rest = null;
  dropEndHold();
  emit('textReplacing');
  app.raw = md === undefined || md === null ? '' : String(md);
  if (name !== undefined && name !== null) app.filename = String(name);
  const entry = activeEntry();
  keepText(entry);
  if (entry) {
    entry.content = app.raw;
    if (app.filename) entry.name = app.filename;
  }

  const prose = $('prose');
  const empty = $('emptyState');
  prose?.classList.remove('placing');
  clearOutline();
  app.currentHeadingEl = null;
  app.activeTocId = null;
  disconnectFocusObserver();
  // A new text wears the window's palette from its first frame.
  releasePalettes();
  showMaking(null);
  making.whole = Promise.resolve(true);

  const hasDoc = /\S/.test(app.raw);
  syncDocControls(hasDoc);
  if (!hasDoc || !prose) {
    headingNodes = [];
    headingTops.list = [];
    if (empty) empty.hidden = launch.holding;
    if (prose) {
      prose.classList.add('hidden');
      prose.replaceChildren();
    }
    emit('startShown');
    applyI18n();
    onReaderScroll();
    return true;
  }

  if (empty) empty.hidden = true;
  prose.classList.remove('hidden');
  const welcome = !!entry?.isWelcome;
  if (app.raw.length >= making.from) {
    let parse = null;
    let slices = null;
    try {
      // Shorter texts cannot nest deep enough to matter before the
      // library's own recursion runs out of stack (a failure shown below).
      if (tooDeeplyNested(app.raw)) throw new Error('nested too deeply to parse');
      parse = beginParse(app.raw, { welcome, guess: app.raw !== unguessable });
      prose.replaceChildren();
      headingNodes = [];
      slices = beginSlices(prose, app.raw);
      wireProseLinks(prose, { scrollRoot: $('readerWrap'), welcome });
      addSlice(prose, parse.next(making.firstBytes), slices);
    } catch (error) {
      showRenderFailure(prose, error);
      parse = null;
    }
    applyI18n();
    applyFocusUi();
    observeHeadings();
    if (!parse || parse.done) {
      finishMaking(prose, welcome, parse && slices);
      return true;
    }
    observeFocusScroll();
    showMaking(making.firstBytes / app.raw.length);
    rest = parseAhead(parse);
    making.whole = makeRest(prose, rest, welcome, run, slices);
    return making.whole;
  }

  let headings = [];
  try {
    const parsed = parseToFragment(app.raw, { welcome });
    prose.replaceChildren(parsed.fragment);
    enhance(prose, { source: app.raw, scrollRoot: $('readerWrap'), welcome });
    headings = parsed.headings;
  } catch (error) {
    // A document the libraries cannot take (nesting deep enough to exhaust
    // the stack, say) shows a message; the page around it keeps working.
    showRenderFailure(prose, error);
  }
  appendOutline(headings);
  applyI18n();
  applyFocusUi();
  observeHeadings();
  observeFocusScroll();
  return true;
}

function showRenderFailure(prose, error) {
  console.error('Rendering the document failed', error);
  const note = document.createElement('p');
  note.className = 'render-fail block';
  note.setAttribute('role', 'alert');
  note.dataset.i18n = 'renderFail';
  note.textContent = t('renderFail');
  prose.replaceChildren(note);
}

// ---- outline ----

function headingById(id) {
  const prose = $('prose');
  if (!prose || !id) return null;
  // The engine's index of ids answers at once: an outline jump's hold asks on
  // every frame, and a walk of 50,000 headings took 40 to 60 ms of each.
  const found = prose.querySelector(`#${CSS.escape(id)}`);
  if (found?.matches('h1, h2, h3')) return found;
  for (const el of headingNodes) if (el.id === id) return el;
  for (const el of prose.querySelectorAll('[id]')) if (el.id === id) return el;
  return null;
}

export function setActiveToc(id) {
  app.activeTocId = id;
  markOutline(id);
}

export function refreshRailFromHeading(el) {
  app.currentHeadingEl = el || null;
}

// Whether an outline jump still holds its heading as the current one.
export function outlineHeld() {
  return tocLock !== null;
}

// The jumped-to heading stays current for at least LOCK_MS and until the
// scroll has come to rest, so that a slow smooth scroll cannot hand the mark
// to the headings it passes on the way.
function holdOutline(id) {
  tocLock = id;
  clearTimeout(tocLockTimer);
  cancelAnimationFrame(tocLockFrame);
  const started = performance.now();
  const release = () => { tocLock = null; onReaderScroll(); };
  tocLockTimer = setTimeout(() => {
    const wrap = $('readerWrap');
    let last = wrap?.scrollTop;
    let still = 0;
    const watch = () => {
      const now = wrap?.scrollTop;
      still = now === last ? still + 1 : 0;
      last = now;
      if (still >= 2 || performance.now() - started > LOCK_MS * 4) release();
      else tocLockFrame = requestAnimationFrame(watch);
    };
    tocLockFrame = requestAnimationFrame(watch);
  }, LOCK_MS);
}

function onOutlineClick(event) {
  const link = event.target.closest?.('a[href]');
  if (!link) return;
  event.preventDefault();
  const id = link.getAttribute('href').slice(1);
  const heading = headingById(id);
  if (!heading) return;
  holdOutline(id);
  const wrap = $('readerWrap');
  let top = 0;
  if (wrap) {
    const margin = parseFloat(getComputedStyle(heading).scrollMarginTop) || 0;
    top = Math.max(0, heading.getBoundingClientRect().top - wrap.getBoundingClientRect().top + wrap.scrollTop - margin);
    wrap.scrollTo({ top, behavior: scrollBehavior() });
  }
  setActiveToc(id);
  app.currentHeadingEl = heading;
  if (app.focus) holdFocusBlock(heading, top);
  refreshRailFromHeading(heading);
  if (prefersReduced()) return;
  heading.classList.remove('is-target');
  void heading.offsetWidth;
  heading.classList.add('is-target');
  clearTimeout(heading.targetTimer);
  heading.targetTimer = setTimeout(() => heading.classList.remove('is-target'), TARGET_MS);
}

function setCollapsed(collapsed) {
  app.tocCollapsed = collapsed;
  storage.setItem(LS.toc, collapsed ? '1' : '0');
  applyLayout();
  applyI18n();
}

export function bindOutline() {
  $('tocList')?.addEventListener('click', onOutlineClick);
  $('btnTocCollapse')?.addEventListener('click', () => setCollapsed(true));
  $('btnTocExpand')?.addEventListener('click', () => setCollapsed(false));
}

// ---- reading position ----

function measureHeadings(wrap) {
  const base = wrap.getBoundingClientRect().top - wrap.scrollTop;
  headingTops.list = headingNodes.map((el) => el.getBoundingClientRect().top - base);
  headingTops.dirty = false;
}

// The reading column changes size whenever its layout changes (type size,
// width, late images, drawn diagrams, reading themes, anything shown above the
// text): that is when the measured positions go stale.
function watchLayout() {
  if (headingTops.observer || typeof ResizeObserver !== 'function') return;
  const column = $('reader') || $('prose');
  if (!column) return;
  headingTops.observer = new ResizeObserver(() => {
    headingTops.dirty = true;
    keepAtEnd();
    // A column growing by the slices of a document being made is measured
    // once it is whole.
    if (!isMaking()) onReaderScroll();
  });
  headingTops.observer.observe(column);
}

export function updateReadingPosition() {
  scrollFrame = 0;
  const wrap = $('readerWrap');
  if (!wrap) return;
  const offset = wrap.scrollTop;
  const view = wrap.clientHeight;
  const max = wrap.scrollHeight - view;
  const atEnd = max > 0 && offset >= max - 2;
  const progress = max > 0 ? Math.min(1, offset / max) : 0;
  if (headingNodes.length && headingTops.dirty) measureHeadings(wrap);

  let current = null;
  if (headingNodes.length) {
    if (tocLock) current = headingById(tocLock);
    else if (atEnd) current = headingNodes[headingNodes.length - 1];
    else {
      // The last heading whose top has reached the line.
      const at = lastAtOrAbove(headingTops.list, offset + Math.min(160, 0.2 * view));
      current = headingNodes[Math.max(0, at)];
    }
  }

  // Reads are done; writes follow.
  const bar = $('readProgress');
  if (bar) {
    // The hairline moves only when it would move by half a pixel: on a long
    // document most scroll frames then change no style, and any change of
    // style costs the engine a frame in proportion to the whole document.
    const ends = (progress === 0 || progress === 1) && progress !== progressState.shown;
    if (ends || Math.abs(progress - progressState.shown) * window.innerWidth >= 0.5) {
      bar.style.setProperty('--progress', progress.toFixed(4));
      progressState.shown = progress;
    }
    bar.classList.toggle('on', max > 80);
    if (max > 80 && Math.abs(offset - progressState.last) > 1) {
      bar.classList.add('moving');
      clearTimeout(progressState.timer);
      progressState.timer = setTimeout(() => bar.classList.remove('moving'), MOVING_MS);
    }
  }
  progressState.last = offset;
  $('btnScrollTop')?.classList.toggle('show', offset > 320);
  $('btnScrollBottom')?.classList.toggle('show', max > 600 && offset < max - 320);

  if (!current || current.id === app.activeTocId) return;
  app.activeTocId = current.id;
  setActiveToc(current.id);
  refreshRailFromHeading(current);
}

export function onReaderScroll() {
  if (scrollFrame) return;
  scrollFrame = requestAnimationFrame(updateReadingPosition);
}

export function observeHeadings() {
  const prose = $('prose');
  headingNodes = prose && !prose.classList.contains('hidden') ? [...prose.querySelectorAll('h1[id], h2[id], h3[id]')] : [];
  headingTops.dirty = true;
  watchLayout();
  if (scrollFrame) cancelAnimationFrame(scrollFrame);
  // Read after the frame that shows the text: read here, the position would
  // force the text's first layout inside this task, and what start-up does
  // after it (chrome, bindings) would have it laid out again before a paint.
  scrollFrame = requestAnimationFrame(() => nextTask(updateReadingPosition));
}

export function bindReaderScroll() {
  $('readerWrap')?.addEventListener('scroll', onReaderScroll, { passive: true });
  window.addEventListener('resize', () => {
    headingTops.dirty = true;
    onReaderScroll();
  });
}
