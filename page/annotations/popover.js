// The note popover beside a highlight.
import { $ } from '../core/dom.js';
import { t } from '../i18n/i18n.js';
import { annoStore, annoKey, annoState, annoHex, textOf } from './store.js';
import { marksOf } from './order.js';
import { renderAnnoList } from './list.js';
import { syncSwatches } from './swatches.js';

export const ANNO_NOTE_MAX = 1000;
const SAVE_DELAY_MS = 300;
const GAP = 8;
const EDGE = 12;

const codePoints = (text) => [...text].length;
const findOpen = () => {
  const key = annoKey();
  const list = annoStore.list(key);
  return { key, list, anno: list.find((a) => String(a.id) === annoState.openId) };
};

export function openAnnoColor() {
  return findOpen().anno?.color;
}

export function syncNoteCount() {
  const field = $('annoNote');
  const counter = $('annoNoteCount');
  if (!field || !counter) return;
  const n = codePoints(field.value);
  const full = n >= ANNO_NOTE_MAX;
  counter.classList.toggle('full', full);
  counter.textContent = full
    ? t('annoLimitReached').replace('{max}', String(ANNO_NOTE_MAX))
    : t('annoCount').replace('{n}', String(n)).replace('{max}', String(ANNO_NOTE_MAX));
}

export function saveAnnoNote() {
  clearTimeout(annoState.saveTimer);
  annoState.saveTimer = null;
  if (!annoState.openId) return;
  const { key, list, anno } = findOpen();
  const field = $('annoNote');
  if (!anno || !field) return;
  const value = [...field.value.trim()].slice(0, ANNO_NOTE_MAX).join('');
  if (value === textOf(anno.note)) return;
  anno.note = value;
  annoStore.save(key, list);
  for (const mark of marksOf(anno.id)) mark.classList.toggle('has-note', !!value);
  renderAnnoList();
}

export function scheduleNoteSave() {
  syncNoteCount();
  clearTimeout(annoState.saveTimer);
  annoState.saveTimer = setTimeout(saveAnnoNote, SAVE_DELAY_MS);
}

// Closing without saving (the highlight is being deleted).
export function hideAnnoPop() {
  clearTimeout(annoState.saveTimer);
  annoState.saveTimer = null;
  for (const mark of document.querySelectorAll('mark.anno.is-on')) mark.classList.remove('is-on');
  annoState.openId = null;
  const pop = $('annoPop');
  if (pop) pop.hidden = true;
}

export function closeAnnoPop() {
  if (!annoState.openId) return;
  saveAnnoNote();
  hideAnnoPop();
}

export function setPopColor(color) {
  $('annoPopQuote')?.style.setProperty('--hl', annoHex(color));
}

function place(pop, anchor) {
  const r = anchor.getBoundingClientRect();
  const w = pop.offsetWidth;
  const h = pop.offsetHeight;
  let top = r.bottom + GAP;
  if (top + h > innerHeight - EDGE) top = Math.max(EDGE, r.top - h - GAP);
  const left = Math.min(Math.max(EDGE, r.left + r.width / 2 - w / 2), innerWidth - w - EDGE);
  pop.style.top = `${top}px`;
  pop.style.left = `${left}px`;
}

export function openAnnoPop(id, anchor) {
  const anno = annoStore.list(annoKey()).find((a) => String(a.id) === String(id));
  const pop = $('annoPop');
  if (!anno || !pop) return;
  closeAnnoPop();
  annoState.openId = String(anno.id);
  for (const mark of marksOf(anno.id)) mark.classList.add('is-on');
  $('annoPopQuote').textContent = textOf(anno.exact);
  const field = $('annoNote');
  field.value = textOf(anno.note);
  field.placeholder = t('annoPlaceholder');
  field.maxLength = ANNO_NOTE_MAX;
  syncNoteCount();
  setPopColor(anno.color);
  syncSwatches();
  pop.hidden = false;
  if (anchor) place(pop, anchor);
  field.focus({ preventScroll: true });
}
