// Highlights on the page: applying a document's list after a render, and
// adding, recolouring, deleting and clearing single highlights.
import { $ } from '../core/dom.js';
import { app } from '../core/state.js';
import { t, tf } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { refreshReading } from '../reading/framework.js';
import { proseModel, rangeOffsets, locateQuote, wrapRange, quoteAt, unwrapMarks, EXACT_MAX } from './anchor.js';
import {
  annoStore, annoKey, annoState, adoptNamedAnnotations, annoColor, colorKey, isAnnoColor, textOf, newAnnoId,
} from './store.js';
import { annoSourceLines } from './sources.js';
import { marksOf } from './order.js';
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

// One text model serves the whole list: wrapping keeps it true to the page,
// so n highlights cost one walk of the prose, not n.
export function applyAnnotations(root = $('prose')) {
  annoState.orphans.clear();
  if (proseShown(root)) {
    adoptNamedAnnotations((anno) => !!annoSourceLines(anno, app.raw));
    const list = annoStore.list(annoKey());
    // Without highlights the walk of a long document is saved.
    const model = list.length ? proseModel(root) : null;
    for (const anno of list) {
      const at = locateQuote(model.text, anno);
      const marks = at < 0 ? [] : wrapRange(model, at, at + textOf(anno.exact).length, () => annoMark(anno));
      if (!marks.length) annoState.orphans.add(String(anno.id));
    }
  }
  renderAnnoList();
  refreshReading();
}

export function unwrapAnno(id) {
  const root = $('prose');
  if (root) unwrapMarks(root, String(id));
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
