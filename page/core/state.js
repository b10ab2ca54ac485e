// The window's role, the page storage and the settings-and-view record `app`.
// Evaluated once, first of the page's own modules, so everything here is
// settled before any area reads it.
import { isNative } from './bridge.js';

export { isNative };

const rawAux = globalThis.__QUORVALE_AUX__;
export const AUX = rawAux && typeof rawAux === 'object' ? rawAux : null;
if (AUX) document.documentElement.setAttribute('data-aux', String(AUX.role ?? ''));

// Files named at launch wait for the main window as tabs (the shell says so
// before the first script). Until the start-up step has taken them, the start
// page is held back and the frame stands as it will around the document.
export const launch = { holding: !AUX && isNative && Number(globalThis.__QUORVALE_LAUNCH__?.files) > 0 };

// Main window and browser page write; auxiliary windows only read.
const writable = !AUX;

function webStorage() {
  try { return globalThis.localStorage || null; } catch { return null; }
}

export const storage = {
  getItem(key) {
    try {
      const store = webStorage();
      return store ? store.getItem(key) : null;
    } catch {
      return null;
    }
  },
  setItem(key, value) {
    if (!writable) return true;
    try {
      const store = webStorage();
      if (!store) return false;
      store.setItem(key, String(value));
      return true;
    } catch {
      return false;
    }
  },
  removeItem(key) {
    if (!writable) return;
    try { webStorage()?.removeItem(key); } catch { /* nothing to undo */ }
  },
};

// Order matters: the key migration visits the keys in this order.
export const LS = Object.freeze({
  lang: 'quorvale.lang',
  theme: 'quorvale.theme',
  content: 'quorvale.content',
  filename: 'quorvale.filename',
  toc: 'quorvale.tocCollapsed',
  focus: 'quorvale.focus',
  pdfSize: 'quorvale.pdfSize',
  pdfMargin: 'quorvale.pdfMargin',
  pdfHeader: 'quorvale.pdfHeader',
  positions: 'quorvale.positions',
  font: 'quorvale.font',
  size: 'quorvale.size',
  recent: 'quorvale.recent',
  welcomed: 'quorvale.welcomed',
  byline: 'quorvale.byline',
  wide: 'quorvale.wide',
  annos: 'quorvale.annotations',
  annoColor: 'quorvale.annoColor',
  tone: 'quorvale.tone',
  reading: 'quorvale.reading',
  shelf: 'quorvale.shelf',
});

const MIGRATED_KEY = 'quorvale.migrated';
const FORMER_PREFIX = 'brisel.';

export const SIZE_STEPS = Object.freeze([10, 12, 14, 15, 16, 18, 20]);
export const READING_THEMES = Object.freeze(['default', 'academic', 'terminal', 'typewriter', 'grid', 'screenplay']);

export function readingTheme(value) {
  return READING_THEMES.includes(value) ? value : 'default';
}

// Settings stored under the product's former name are carried over once.
// Works on the web storage directly; any failure leaves the marker unset so
// the next launch tries again (copied keys then already hold values).
export function migrateKeys() {
  try {
    const store = localStorage;
    if (store.getItem(MIGRATED_KEY) === '1') return;
    for (const key of Object.values(LS)) {
      if (store.getItem(key) !== null) continue;
      const former = store.getItem(FORMER_PREFIX + key.slice('quorvale.'.length));
      if (former !== null) store.setItem(key, former);
    }
    store.setItem(MIGRATED_KEY, '1');
  } catch (error) {
    console.warn('Quorvale settings migration will retry on next launch', error);
  }
}

let returning = null;

export function isReturning() {
  if (returning === null) {
    returning = ['welcomed', 'recent', 'positions', 'content', 'size', 'theme', 'reading']
      .some((name) => !!storage.getItem(LS[name]));
  }
  return returning;
}

export function initialReading() {
  const stored = storage.getItem(LS.reading);
  if (stored) return readingTheme(stored);
  if (isReturning()) return 'default';
  if (!AUX) storage.setItem(LS.reading, 'grid');
  return 'grid';
}

const colorQuery = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;

export function systemTheme() {
  return colorQuery && colorQuery.matches ? 'dark' : 'light';
}

export function onSystemThemeChange(handler) {
  colorQuery?.addEventListener('change', handler);
}

export function resolveTheme(pref) {
  return pref === 'system' ? systemTheme() : pref;
}

if (!AUX) migrateKeys();

const storedTheme = storage.getItem(LS.theme);
const themePref = ['light', 'dark', 'system'].includes(storedTheme) ? storedTheme : 'system';

function initialSize() {
  const text = storage.getItem(LS.size);
  if (text === null || text === '') return isReturning() ? 16 : 12;
  return Number(text);
}

export const app = {
  lang: storage.getItem(LS.lang) || 'zh',
  themePref,
  theme: 'light',
  reading: 'default',
  tone: storage.getItem(LS.tone) === 'paper' ? 'paper' : 'cool',
  raw: storage.getItem(LS.content) || '',
  filename: storage.getItem(LS.filename) || '',
  tocCollapsed: storage.getItem(LS.toc) === '1',
  focus: storage.getItem(LS.focus) === '1',
  wide: storage.getItem(LS.wide) === '1',
  currentHeadingEl: null,
  font: storage.getItem(LS.font) === 'serif' ? 'serif' : 'sans',
  size: 16,
};
// isReturning() is first asked here, before initialReading may store "grid".
app.size = initialSize();
app.reading = initialReading();
app.theme = resolveTheme(app.themePref);

if (AUX) {
  const doc = AUX.document && typeof AUX.document === 'object' ? AUX.document : {};
  app.reading = doc.reading === undefined || doc.reading === null ? app.reading : readingTheme(doc.reading);
  if (doc.tone === 'paper') app.tone = 'paper';
  app.raw = typeof doc.content === 'string' ? doc.content : '';
  app.filename = typeof doc.name === 'string' ? doc.name : '';
  if (doc.lang) app.lang = String(doc.lang);
  app.font = doc.font === 'serif' ? 'serif' : 'sans';
  app.size = Number(doc.size);
  const theme = doc.theme === 'dark' ? 'dark' : 'light';
  app.theme = theme;
  app.themePref = theme;
  app.focus = false;
  app.tocCollapsed = true;
}

if (!SIZE_STEPS.includes(app.size)) app.size = 16;
