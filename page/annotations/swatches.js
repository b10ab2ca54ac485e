// The colour rows: the Annotate menu, the selection toolbar, the note
// popover and the settings dialog each offer the five highlight colours.
import { $ } from '../core/dom.js';
import { storage, LS } from '../core/state.js';
import { t } from '../i18n/i18n.js';
import { openNote } from '../docs/annos.js';
import { ANNO_COLORS, annoColor, annoHex, annoStore, annoKey, colorKey, isAnnoColor } from './store.js';

function fill(row) {
  if (row.querySelector('.swatch')) return;
  for (const { key, label } of ANNO_COLORS) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'swatch';
    button.dataset.color = key;
    button.title = t(label);
    button.setAttribute('aria-label', t(label));
    row.append(button);
  }
}

function popColor() {
  if (!openNote.id) return 'yellow';
  const anno = annoStore.list(annoKey()).find((a) => String(a.id) === openNote.id);
  return colorKey(anno?.color);
}

export function syncSwatches() {
  const current = annoColor();
  for (const row of document.querySelectorAll('.swatches')) {
    fill(row);
    const chosen = row.id === 'popSwatches' ? popColor() : current;
    for (const swatch of row.querySelectorAll('.swatch')) {
      swatch.setAttribute('aria-pressed', String(swatch.dataset.color === chosen));
    }
  }
  // On the toolbar that shows it: a property set on the root would restyle
  // the whole document, thousands of marks with it, for one icon.
  $('selBar')?.style.setProperty('--hl-current', annoHex(current));
}

export function setAnnoColor(key) {
  if (!isAnnoColor(key)) return;
  storage.setItem(LS.annoColor, key);
  syncSwatches();
}
