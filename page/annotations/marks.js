// Highlights on the page: applying a document's list after a render, and
// adding, recolouring, deleting and clearing single highlights.
import { $, nextTask, afterFrame } from '../core/dom.js';
import { app } from '../core/state.js';
import { t, tf } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { refreshReading } from '../reading/framework.js';
import {
  proseModel, rangeOffsets, locateQuote, wrapRange, quoteAt, unwrapMarks, offsetBefore, EXACT_MAX,
} from './anchor.js';
import {
  annoStore, annoKey, annoState, adoptNamedAnnotations, annoColor, colorKey, isAnnoColor, textOf, newAnnoId,
} from './store.js';
import { annoSourceLines } from './sources.js';
import { marksOf, keepMarks, forgetMarks } from './order.js';
import { renderAnnoList, renderAnnoItem, dropAnnoItem } from './list.js';
import { closeAnnoPop, hideAnnoPop, openAnnoPop, setPopColor } from './popover.js';
import { setAnnoColor } from './swatches.js';

export function annoMark(anno) {
  const mark = document.createElement('mark');
  mark.className = textOf(anno.note) ? 'anno has-note' : 'anno';
  mark.dataset.anno = String(anno.id);
  mark.dataset.color = colorKey(anno.color);
  return mark;
}

const proseShown = (root) => !!root && !root.classList.contains('hidden') && /\S/.test(app.raw);

// Past `syncUpTo` highlights the marks go on after the first paint, in
// slices of about `sliceMs` of script: first each quote is
// found, then the marks nearest the view are put on first. All of them at
// once kept the page from input for seconds. `done` settles once the last is
// in (false when a newer render took over).
export const placing = { syncUpTo: 200, sliceMs: 8, frameMs: 50, done: Promise.resolve(true), run: 0 };
let placedKey = null;

export function annotationsPlaced() {
  return placing.done;
}

// Runs of overlapping spans in document order, each wrapped in stored order
// (a later highlight nests inside an earlier one): runs apart from each
// other come out the same whatever order they are wrapped in.
function runsOf(spans) {
  const runs = [];
  for (const span of [...spans].sort((x, y) => x.at - y.at || x.index - y.index)) {
    const last = runs[runs.length - 1];
    if (last && span.at < last.end) {
      last.spans.push(span);
      last.end = Math.max(last.end, span.end);
    } else runs.push({ at: span.at, end: span.end, spans: [span] });
  }
  for (const run of runs) run.spans.sort((x, y) => x.index - y.index);
  return runs;
}

// The text offset at the middle of the window, read after a frame, when the
// page is laid out anyway.
function viewOffset(root, model) {
  const blocks = root.children;
  const middle = innerHeight / 2;
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].getBoundingClientRect().bottom < middle) lo = mid + 1;
    else hi = mid;
  }
  return lo < blocks.length ? offsetBefore(model, blocks[lo]) : model.text.length;
}


// One text model serves the whole list: wrapping keeps it true to the page,
// so n highlights cost one walk of the prose, not n.
export function applyAnnotations(root = $('prose')) {
  const run = ++placing.run;
  annoState.orphans.clear();
  forgetMarks();
  placing.done = Promise.resolve(true);
  const shown = proseShown(root);
  if (shown) adoptNamedAnnotations((anno) => !!annoSourceLines(anno, app.raw));
  const key = shown ? annoKey() : null;
  const list = shown ? annoStore.list(key) : [];
  const job = {
    // Without highlights the walk of a long document is saved; past
    // `syncUpTo` it is taken by the first slice, not by the task that
    // finished the text.
    model: list.length && list.length <= placing.syncUpTo ? proseModel(root) : null,
    // Records still to find, and the spans found.
    todo: list.map((anno, index) => ({ anno, index })),
    spans: [],
    runs: null,
  };
  // Each takes at least one a slice, however short the slices.
  const locate = (until) => {
    const { text } = job.model;
    do {
      const { anno, index } = job.todo.pop();
      const at = locateQuote(text, anno);
      if (at < 0) annoState.orphans.add(String(anno.id));
      else job.spans.push({ id: String(anno.id), index, at, end: at + textOf(anno.exact).length });
    } while (job.todo.length && performance.now() < until);
  };
  // Each run is wrapped with the records as they are now: one deleted or
  // recoloured since is left out, or takes its new colour.
  const wrap = (until) => {
    const current = new Map(annoStore.list(key).map((anno) => [String(anno.id), anno]));
    do {
      for (const span of job.runs.pop()?.spans ?? []) {
        const anno = current.get(span.id);
        span.marks = anno ? wrapRange(job.model, span.at, span.end, () => annoMark(anno)) : [];
        keepMarks(span.id, span.marks);
        if (anno && !span.marks.length) annoState.orphans.add(span.id);
      }
    } while (job.runs.length && performance.now() < until);
  };
  const finish = () => {
    placedKey = key;
    const ordered = job.spans.filter((span) => span.marks?.length).sort((x, y) => x.at - y.at || x.index - y.index);
    // Highlights added or dropped meanwhile: the page is asked instead.
    const known = ordered.length + annoState.orphans.size === annoStore.list(key).length;
    renderAnnoList(known ? new Map(ordered.map((span) => [span.id, span.marks])) : undefined);
    refreshReading();
  };
  if (list.length <= placing.syncUpTo) {
    if (job.model) {
      locate(Infinity);
      job.runs = runsOf(job.spans).reverse();
      if (job.runs.length) wrap(Infinity);
    }
    finish();
    return;
  }
  if (key !== placedKey) renderAnnoList();
  // Made again: its old nodes leave it.
  const first = root.firstChild;
  placing.done = new Promise((resolve) => {
    // Slices follow one another task by task, input taken between; a frame
    // is let through every `frameMs`, so a frame slowed by a busy machine
    // does not slow the placing as much.
    let framedAt = 0;
    const step = () => {
      // A newer render, or another document's list, took over.
      if (run !== placing.run || first?.parentNode !== root || annoKey() !== key) {
        resolve(false);
        return;
      }
      const until = performance.now() + placing.sliceMs;
      const model = proseModel(root);
      if (!job.model) job.model = model;
      else if (model !== job.model) {
        // Something else changed the text between slices: what is left is
        // found again in it.
        const left = new Set([...job.todo.map((item) => String(item.anno.id)),
          ...(job.runs ?? [job]).flatMap((r) => r.spans.filter((span) => !span.marks).map((span) => span.id))]);
        const wrapped = job.spans.filter((span) => span.marks);
        job.todo = annoStore.list(key).map((anno, index) => ({ anno, index })).filter((item) => left.has(String(item.anno.id)));
        Object.assign(job, { model, spans: wrapped, runs: null });
      }
      if (job.todo.length) locate(until);
      else if (!job.runs) {
        // Nearest the view last in the list, so they are taken first.
        const at = viewOffset(root, model);
        const distance = (r) => (r.end < at ? at - r.end : Math.max(0, r.at - at));
        job.runs = runsOf(job.spans.filter((span) => !span.marks)).sort((x, y) => distance(y) - distance(x));
      } else if (job.runs.length) wrap(until);
      else {
        finish();
        resolve(true);
        return;
      }
      if (performance.now() - framedAt < placing.frameMs) nextTask(step);
      else afterFrame(framed);
    };
    const framed = () => {
      framedAt = performance.now();
      step();
    };
    afterFrame(framed);
  });
}

export function unwrapAnno(id) {
  const root = $('prose');
  if (root) unwrapMarks(root, String(id), marksOf(id, root));
  keepMarks(id, []);
}

export function addAnnotation(range, withNote = false, color = annoColor()) {
  const root = $('prose');
  if (!range || !root) return null;
  const model = proseModel(root);
  const span = rangeOffsets(range, model);
  if (!span) {
    toast(t('annoNoText'));
    return null;
  }
  const [s, e] = span;
  if (e - s > EXACT_MAX) {
    toast(t('annoTooLong'));
    return null;
  }
  const anno = {
    id: newAnnoId(), ...quoteAt(model.text, s, e), note: '', color: colorKey(color), created: new Date().toISOString(),
    // Where the quote stood, to tell repeats of it apart; records without it
    // anchor as before, and readers that do not know it pass it by.
    start: s,
  };
  const marks = wrapRange(model, s, e, () => annoMark(anno));
  keepMarks(anno.id, marks);
  if (!marks.length) {
    toast(t('annoNoText'));
    return null;
  }
  const key = annoKey();
  const list = annoStore.list(key);
  list.push(anno);
  if (!annoStore.save(key, list)) {
    // Not stored: no mark either, so the page and the list agree.
    unwrapAnno(anno.id);
    return null;
  }
  window.getSelection()?.removeAllRanges();
  renderAnnoItem(anno, list.length, marks);
  if (withNote) openAnnoPop(anno.id, marks[0]);
  return anno;
}

export function recolorAnnotation(id, color) {
  if (!isAnnoColor(color)) return;
  const key = annoKey();
  const list = annoStore.list(key);
  const anno = list.find((a) => String(a.id) === String(id));
  if (!anno) return;
  anno.color = color;
  if (!annoStore.save(key, list)) return;
  const marks = marksOf(id);
  for (const mark of marks) mark.dataset.color = color;
  setPopColor(color);
  setAnnoColor(color);
  renderAnnoItem(anno, list.length, marks);
}

export function deleteAnnotation(id) {
  const key = annoKey();
  const rest = annoStore.list(key).filter((a) => String(a.id) !== String(id));
  if (!annoStore.save(key, rest)) return;
  hideAnnoPop();
  unwrapAnno(id);
  dropAnnoItem(id, rest.length);
}

export function clearAnnotations() {
  closeAnnoPop();
  const key = annoKey();
  const list = annoStore.list(key);
  if (!annoStore.save(key, [])) return;
  for (const anno of list) unwrapAnno(anno.id);
  renderAnnoList();
  toast(tf('annoCleared', { n: list.length }));
}
