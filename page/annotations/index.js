// The reading tools of the main window: highlights, notes, the list, the
// selection toolbar and the two menus. Auxiliary windows load the same
// modules but only render the stored marks.
import { $, prefersReduced, scrollBehavior } from '../core/dom.js';
import { AUX } from '../core/state.js';
import { provide } from '../core/hooks.js';
import { on, emit } from '../core/events.js';
import { t, onLanguageApplied } from '../i18n/i18n.js';
import { openNote } from '../docs/annos.js';
import { annoStore, activeAnnotations } from './store.js';
import { applyAnnotations, addAnnotation, recolorAnnotation, deleteAnnotation } from './marks.js';
import { renderAnnoList } from './list.js';
import { marksOf, forgetMarks } from './order.js';
import { openAnnoPop, closeAnnoPop, scheduleNoteSave, syncNoteCount } from './popover.js';
import { syncSwatches, setAnnoColor } from './swatches.js';
import {
  selState, hideSelBar, placeShownSelBar, onSelectionChange, onPointerRelease, proseSelection,
} from './selbar.js';
import { bindAnnoMenus } from './actions.js';

function onToolbarPress(event) {
  event.preventDefault();
}

function onToolbarClick(event) {
  const swatch = event.target.closest('.swatch');
  const button = event.target.closest('button');
  if (!button) return;
  const range = selState.range;
  if (button.id === 'selCapture') {
    if (range) emit('cardAsked', { range });
    return;
  }
  if (!swatch && button.id !== 'selHighlight' && button.id !== 'selNote') return;
  if (swatch) setAnnoColor(swatch.dataset.color);
  hideSelBar();
  if (range) addAnnotation(range, button.id === 'selNote');
}

// A press outside the popover and off the marks closes it.
function onPointerDown(event) {
  document.body.dataset.pointer = 'down';
  const target = event.target;
  if (!openNote.id || !(target instanceof Element)) return;
  if (target.closest('#annoPop') || target.closest('mark.anno')) return;
  closeAnnoPop();
}

function onReaderClick(event) {
  const mark = event.target instanceof Element ? event.target.closest('mark.anno') : null;
  if (!mark || proseSelection()) return;
  event.preventDefault();
  if (openNote.id === mark.dataset.anno) closeAnnoPop();
  else openAnnoPop(mark.dataset.anno, mark);
}

const FLASH_DELAY_MS = 380;

function onListClick(event) {
  const item = event.target.closest('li[data-anno]');
  if (!item) return;
  const id = item.dataset.anno;
  const marks = marksOf(id);
  if (!marks.length) {
    openAnnoPop(id, item);
    return;
  }
  const reduced = prefersReduced();
  marks[0].scrollIntoView({ block: 'center', behavior: scrollBehavior() });
  for (const mark of marks) {
    mark.classList.remove('flash');
    void mark.offsetWidth;
    mark.classList.add('flash');
  }
  setTimeout(() => openAnnoPop(id, marks[0]), reduced ? 0 : FLASH_DELAY_MS);
}

function onNoteKey(event) {
  if (event.key === 'Escape') {
    event.stopPropagation();
    event.preventDefault();
    closeAnnoPop();
  } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    closeAnnoPop();
  }
}

export function bindReadingTools() {
  if (AUX) return;
  const menu = $('annoMenu');
  if (menu) menu.hidden = false;
  syncSwatches();
  document.addEventListener('selectionchange', onSelectionChange);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('pointerup', onPointerRelease, true);
  $('readerWrap')?.addEventListener('scroll', () => {
    placeShownSelBar();
    closeAnnoPop();
  }, { passive: true });
  const bar = $('selBar');
  bar?.addEventListener('pointerdown', onToolbarPress);
  bar?.addEventListener('mousedown', onToolbarPress);
  bar?.addEventListener('click', onToolbarClick);
  $('popSwatches')?.addEventListener('click', (event) => {
    const swatch = event.target.closest('.swatch');
    if (swatch && openNote.id) recolorAnnotation(openNote.id, swatch.dataset.color);
  });
  bindAnnoMenus();
  $('prose')?.addEventListener('click', onReaderClick);
  $('annoList')?.addEventListener('click', onListClick);
  const note = $('annoNote');
  note?.addEventListener('input', scheduleNoteSave);
  note?.addEventListener('keydown', onNoteKey);
  $('annoDone')?.addEventListener('click', closeAnnoPop);
  $('annoDelete')?.addEventListener('click', () => {
    if (openNote.id) deleteAnnotation(openNote.id);
  });
  onLanguageApplied(() => {
    if (openNote.id) syncNoteCount();
    const field = $('annoNote');
    if (field) field.placeholder = t('annoPlaceholder');
  });
}

Object.entries({
  applyAnnotations,
  activeAnnotations,
}).forEach(([name, fn]) => provide(name, fn));

on('readingSwitched', renderAnnoList);
on('docLeaving', closeAnnoPop);
on('startShown', () => {
  closeAnnoPop();
  hideSelBar();
  // The kept marks would hold the last text's nodes.
  forgetMarks();
  renderAnnoList();
});
on('settingsMarked', syncSwatches);
on('colorChosen', ({ color }) => setAnnoColor(color));
on('docRenamed', ({ from, to }) => annoStore.move(from, to));
