// The signature shown in two page corners and at the foot of image cards:
// the wordmark, the reader's own short text, or nothing.
import { $ } from '../core/dom.js';
import { AUX, LS, storage } from '../core/state.js';
import { t } from '../i18n/i18n.js';

export const BYLINE_MAX = 40;
const MODES = new Set(['quorvale', 'none', 'custom']);
const CORNER_FONTS = '"Inter", "Noto Sans SC", "Microsoft YaHei", sans-serif';
const SETS = [
  { radios: 'pdfByline', box: 'pdfBylineText', row: 'pdfBylineTextRow', count: 'pdfBylineTextCount', save: 'pdfBylineTextSave' },
  { radios: 'capByline', box: 'capBylineText', row: 'capBylineTextRow', count: 'capBylineTextCount', save: 'capBylineTextSave' },
];

// Controls, DEL and the C1 controls become blanks (the shell refuses the
// same set); then trimmed and cut to 40 code points.
export function cleanByline(value) {
  const text = typeof value === 'string' ? value : value == null ? '' : String(value);
  return [...text.replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ').trim()].slice(0, BYLINE_MAX).join('');
}

function fromOptions(options) {
  const mode = options.bylineMode ? String(options.bylineMode) : 'quorvale';
  return { mode: MODES.has(mode) ? mode : 'quorvale', text: cleanByline(options.byline) };
}

// The stored signature, or in the export window the one its options carry.
export function readByline() {
  if (AUX && AUX.options && typeof AUX.options === 'object') return fromOptions(AUX.options);
  let stored = {};
  try {
    const value = JSON.parse(storage.getItem(LS.byline) || '{}');
    if (value && typeof value === 'object') stored = value;
  } catch { /* unreadable: the wordmark */ }
  return { mode: MODES.has(stored.mode) ? stored.mode : 'quorvale', text: cleanByline(stored.text) };
}

// "custom" without a text shows the wordmark.
export function byline() {
  const value = readByline();
  return value.mode === 'custom' && !value.text ? { mode: 'quorvale', text: '' } : value;
}

export function updateBylineEdit(id) {
  const set = SETS.find((s) => s.box === id);
  const box = $(id);
  if (!set || !box) return;
  const count = [...box.value].length;
  const counter = $(set.count);
  if (counter) {
    counter.textContent = `${count} / ${BYLINE_MAX}`;
    counter.classList.toggle('full', count >= BYLINE_MAX);
  }
  const stored = readByline();
  const save = $(set.save);
  if (save) save.disabled = stored.mode === 'custom' && cleanByline(box.value) === stored.text;
}

export function syncBylineControls() {
  const stored = readByline();
  for (const set of SETS) {
    for (const radio of document.querySelectorAll(`input[name="${set.radios}"]`)) radio.checked = radio.value === stored.mode;
    const row = $(set.row);
    if (row) row.hidden = stored.mode !== 'custom';
    const box = $(set.box);
    if (!box) continue;
    box.placeholder = t('bylinePlaceholder');
    if (document.activeElement !== box) box.value = stored.text;
    updateBylineEdit(set.box);
  }
}

const redraw = { timer: 0 };

// Stores, refreshes the controls and the print rules, then redraws what
// shows the signature. `after` does the redraw (the export area's index).
export function saveByline(mode, text, after, delay = 0) {
  const value = { mode: MODES.has(mode) ? mode : 'quorvale', text: cleanByline(text) };
  storage.setItem(LS.byline, JSON.stringify(value));
  syncBylineControls();
  clearTimeout(redraw.timer);
  redraw.timer = setTimeout(() => {
    redraw.timer = 0;
    after?.();
  }, delay);
}

export function bindBylineControls(onSaved) {
  for (const set of SETS) {
    for (const radio of document.querySelectorAll(`input[name="${set.radios}"]`)) {
      radio.addEventListener('change', () => {
        saveByline(radio.value, $(set.box)?.value ?? '', onSaved);
        if (radio.value === 'custom') $(set.box)?.focus();
      });
    }
    const box = $(set.box);
    box?.addEventListener('input', () => updateBylineEdit(set.box));
    box?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      const save = $(set.save);
      if (save && !save.disabled) save.click();
    });
    $(set.save)?.addEventListener('click', () => saveByline('custom', box?.value ?? '', onSaved));
  }
}

// The top bar's wordmark as a CSS image in one colour and height (points).
export function wordmarkImage(colour, heightPt) {
  const source = document.querySelector('svg.brand-name');
  const view = (source?.getAttribute('viewBox') || '0 0 70.5 15').trim().split(/[\s,]+/).map(Number);
  const [w, h] = [view[2] || 70.5, view[3] || 15];
  const width = ((heightPt * w) / h).toFixed(2);
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}pt" height="${heightPt}pt" viewBox="${view.join(' ')}" `
    + `color="${colour}" style="color:${colour}">${source ? source.innerHTML : ''}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

// A quoted CSS string that no text can end early.
export function cssString(text) {
  return `"${String(text).replace(/[\\"]/g, '\\$&').replace(/[\r\n\f\0]/g, ' ')}"`;
}

// The declarations of a page-corner box showing the effective signature.
export function corner(colour, heightPt, font) {
  const value = byline();
  if (value.mode === 'none') return 'content: none;';
  if (value.mode === 'custom') {
    return `content: ${cssString(value.text)}; font: ${font} ${CORNER_FONTS}; color: ${colour}; white-space: nowrap;`;
  }
  return `content: ${wordmarkImage(colour, heightPt)};`;
}
