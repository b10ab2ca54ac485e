// The reader's highlights: one list per document, kept in page storage (or,
// for pasted text, in memory only), never in the document file.
import { AUX, app, storage, LS } from '../core/state.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { activeDoc, pastedAnnotations } from '../docs/state.js';
import { annoKeyOf, nameKey } from '../docs/annos.js';

export const ANNO_COLORS = Object.freeze([
  { key: 'yellow', hex: '#F2C94C', label: 'colorYellow' },
  { key: 'green', hex: '#6FCF97', label: 'colorGreen' },
  { key: 'blue', hex: '#6CB8F0', label: 'colorBlue' },
  { key: 'pink', hex: '#F29BC0', label: 'colorPink' },
  { key: 'purple', hex: '#B49CF2', label: 'colorPurple' },
]);

export const isAnnoColor = (key) => ANNO_COLORS.some((c) => c.key === key);
export const colorKey = (key) => (isAnnoColor(key) ? key : 'yellow');

const isRecord = (value) => !!value && typeof value === 'object' && !Array.isArray(value);
export const textOf = (value) => (typeof value === 'string' ? value : '');

// Shared with the list, the popover and the toolbar.
export const annoState = { orphans: new Set(), saveTimer: null };

// The last text read or written and its parse: thousands of highlights make
// a large text, and one action reads it several times. Any other text in
// storage (another build, a test) is parsed afresh.
const parsedText = { raw: null, all: null };

function writeAll(all) {
  const raw = JSON.stringify(all);
  const ok = storage.setItem(LS.annos, raw);
  Object.assign(parsedText, ok ? { raw, all } : { raw: null, all: null });
  return ok;
}

export const annoStore = {
  // Shared with the cache: a caller that changes what it got must hand it
  // to `save` (a refused write forgets the cache).
  all() {
    const raw = storage.getItem(LS.annos) || '{}';
    if (raw !== parsedText.raw) {
      let parsed;
      try {
        parsed = JSON.parse(raw);
      } catch {
        parsed = {};
      }
      Object.assign(parsedText, { raw, all: isRecord(parsed) ? parsed : {} });
    }
    return parsedText.all;
  },
  // Entries that are not records are left out; members of the wrong type are
  // read through `textOf` and `colorKey` where they are used.
  list(key) {
    if (pastedAnnotations.has(key)) return pastedAnnotations.get(key);
    const list = this.all()[key];
    return Array.isArray(list) ? list.filter(isRecord) : [];
  },
  // False, with a toast naming what was lost, when storage refused the
  // write; the caller then leaves the page as storage has it.
  save(key, list) {
    if (pastedAnnotations.has(key) || key.startsWith('paste:')) {
      pastedAnnotations.set(key, list);
      return true;
    }
    const all = this.all();
    if (list.length) all[key] = list;
    else delete all[key];
    if (writeAll(all)) return true;
    toast(t('annoSaveFull'));
    return false;
  },
  move(from, to) {
    if (!from || !to || from === to) return;
    const all = this.all();
    if (!Object.hasOwn(all, from)) return;
    const moving = Array.isArray(all[from]) ? all[from] : [];
    all[to] = (Array.isArray(all[to]) ? all[to] : []).concat(moving);
    delete all[from];
    writeAll(all);
  },
};

// Auxiliary windows never write, so until the main window has adopted a
// file's notes under its path they read them under its name.
export function annoKey() {
  const doc = activeDoc();
  const key = annoKeyOf(doc);
  if (AUX && doc && doc.path && !doc.ephemeral && !Object.hasOwn(annoStore.all(), key)) return nameKey(doc);
  return key;
}

export function activeAnnotations() {
  return annoStore.list(annoKey());
}

// Notes kept under a file's name move to its path key once the main window
// shows that file: only those whose quote stands in this file's text.
export function adoptNamedAnnotations(belongs) {
  const doc = activeDoc();
  if (AUX || !doc || doc.ephemeral || !doc.path) return;
  const all = annoStore.all();
  const pathKey = annoKeyOf(doc);
  const name = nameKey(doc);
  if (Object.hasOwn(all, pathKey) || !Array.isArray(all[name]) || !all[name].length) return;
  const own = all[name].filter((a) => isRecord(a) && typeof a.exact === 'string' && belongs(a));
  if (!own.length) return;
  all[pathKey] = own;
  const rest = all[name].filter((a) => !own.includes(a));
  if (rest.length) all[name] = rest;
  else delete all[name];
  writeAll(all);
}

export function annoColor() {
  return colorKey(storage.getItem(LS.annoColor));
}

// The displayed colour: the reading theme may remap the five keys.
export function annoHex(color) {
  const entry = ANNO_COLORS.find((c) => c.key === colorKey(color));
  if (app.reading === 'default') return entry.hex;
  const value = getComputedStyle(document.documentElement).getPropertyValue(`--anno-${entry.key}`).trim();
  return value || entry.hex;
}

export function newAnnoId() {
  const random = Math.random().toString(36).slice(2, 6);
  return `a${Date.now().toString(36)}${random}`;
}
