// The note popover beside a highlight.
import { $ } from '../core/dom.js';
import { t, tf } from '../i18n/i18n.js';
import { openNote } from '../docs/annos.js';
import { annoStore, annoKey, annoState, annoHex, textOf } from './store.js';
import { marksOf } from './order.js';
import { renderAnnoItem } from './list.js';
import { syncSwatches } from './swatches.js';

export const ANNO_NOTE_MAX = 1000;
const SAVE_DELAY_MS = 300;
const GAP = 8;
const EDGE = 12;

const codePoints = (text) => [...text].length;
// Only a note the reader has edited is written back: an over-long stored
// note survives being opened and closed.
const edit = { dirty: false };
// The open note's marks, lit: a search of the page for them costs more
// among thousands of marks than the change itself.
const lit = [];
const findOpen = () => {
  const key = annoKey();
  const list = annoStore.list(key);
  return { key, list, anno: list.find((a) => String(a.id) === openNote.id) };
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
    ? tf('annoLimitReached', { max: ANNO_NOTE_MAX })
    : tf('annoCount', { n, max: ANNO_NOTE_MAX });
}

export function saveAnnoNote() {
  clearTimeout(annoState.saveTimer);
  annoState.saveTimer = null;
  if (!openNote.id) return;
  const { key, list, anno } = findOpen();
  const field = $('annoNote');
  if (!anno || !field || !edit.dirty) return;
  const value = [...field.value.trim()].slice(0, ANNO_NOTE_MAX).join('');
  if (value === textOf(anno.note)) return;
  anno.note = value;
  if (!annoStore.save(key, list)) return;
  edit.dirty = false;
  const marks = marksOf(anno.id);
  for (const mark of marks) mark.classList.toggle('has-note', !!value);
  renderAnnoItem(anno, list.length, marks);
}

// The field holds at most ANNO_NOTE_MAX code points, counted as the counter
// counts them (the engines' own length limits count otherwise): what an
// input put past the limit is taken back from before the caret.
function limitNote(field) {
  const chars = [...field.value];
  const over = chars.length - ANNO_NOTE_MAX;
  if (over <= 0) return;
  const caret = field.selectionEnd ?? field.value.length;
  const before = [...field.value.slice(0, caret)];
  const keep = Math.max(0, before.length - over);
  const head = before.slice(0, keep).join('');
  const tail = [...field.value.slice(caret)];
  field.value = head + tail.slice(0, ANNO_NOTE_MAX - keep).join('');
  field.setSelectionRange(head.length, head.length);
}

export function scheduleNoteSave(event) {
  const field = $('annoNote');
  if (field && !event?.isComposing) limitNote(field);
  edit.dirty = true;
  syncNoteCount();
  clearTimeout(annoState.saveTimer);
  annoState.saveTimer = setTimeout(saveAnnoNote, SAVE_DELAY_MS);
}

// Closing without saving (the highlight is being deleted).
export function hideAnnoPop() {
  clearTimeout(annoState.saveTimer);
  annoState.saveTimer = null;
  for (const mark of lit.splice(0)) mark.classList.remove('is-on');
  openNote.id = null;
  const pop = $('annoPop');
  if (pop) pop.hidden = true;
}

export function closeAnnoPop() {
  if (!openNote.id) return;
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
  openNote.id = String(anno.id);
  lit.push(...marksOf(anno.id));
  for (const mark of lit) mark.classList.add('is-on');
  $('annoPopQuote').textContent = textOf(anno.exact);
  const field = $('annoNote');
  field.value = textOf(anno.note);
  edit.dirty = false;
  field.placeholder = t('annoPlaceholder');
  syncNoteCount();
  setPopColor(anno.color);
  syncSwatches();
  pop.hidden = false;
  if (anchor) place(pop, anchor);
  field.focus({ preventScroll: true });
}
