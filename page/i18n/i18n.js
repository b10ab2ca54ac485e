// Interface texts: `t(key)` looks a message up in the current language, and
// `applyI18n()` rewrites every element that carries a message key, so a
// language change reaches the whole page at once.
import { app } from '../core/state.js';
import { icon } from '../icons/icons.js';
import { I18N, LANGS } from './table.js';

export { I18N, LANGS };

const has = (table, key) => Object.hasOwn(table, key);

// Current language, then English, then the key itself; an empty text counts
// as missing.
export function t(key) {
  const own = has(I18N, app.lang) ? I18N[app.lang] : null;
  if (own && has(own, key) && own[key]) return own[key];
  if (has(I18N.en, key) && I18N.en[key]) return I18N.en[key];
  return key;
}

// `t(key)` with each {name} replaced by values[name], in one pass: the
// values (file names, counts) are inserted as they are, never read as
// replacement patterns nor searched for further placeholders.
export function tf(key, values) {
  return t(key).replace(/\{(\w+)\}/g, (all, name) => (Object.hasOwn(values, name) ? String(values[name]) : all));
}

const hooks = [];

// Areas with texts of their own (the type and theme buttons, the settings
// choices, copy buttons, the update dialog, the try-on banner, the tab bar)
// register here, so this module need not import them.
export function onLanguageApplied(fn) {
  if (typeof fn === 'function' && !hooks.includes(fn)) hooks.push(fn);
}

const SWATCH_KEYS = { yellow: 'colorYellow', green: 'colorGreen', blue: 'colorBlue', pink: 'colorPink', purple: 'colorPurple' };

function label(el, text) {
  el.title = text;
  el.setAttribute('aria-label', text);
}

export function applyI18n() {
  // An unknown stored language reads as English; storage keeps what it had.
  if (!has(I18N, app.lang)) app.lang = 'en';
  document.documentElement.lang = app.lang === 'zh' ? 'zh-CN' : app.lang;

  for (const el of document.querySelectorAll('[data-i18n]')) {
    const key = el.getAttribute('data-i18n');
    el.textContent = key === 'untitled' && app.filename ? app.filename : t(key);
  }
  for (const el of document.querySelectorAll('.swatch')) {
    const key = SWATCH_KEYS[el.getAttribute('data-color')];
    if (key) label(el, t(key));
  }
  for (const el of document.querySelectorAll('[data-icon]')) {
    el.innerHTML = icon(el.getAttribute('data-icon'));
    const key = el.getAttribute('data-icon-label');
    if (key) label(el, t(key));
  }
  for (const el of document.querySelectorAll('[data-tip]')) {
    const keys = el.getAttribute('data-keys');
    el.title = keys ? `${t(el.getAttribute('data-tip'))} (${keys})` : t(el.getAttribute('data-tip'));
  }
  for (const el of document.querySelectorAll('.top-actions [data-tb-icon], .toolbar-more [data-tb-icon]')) {
    const text = el.querySelector('[data-i18n]')?.textContent;
    if (!text) continue;
    el.setAttribute('aria-label', text);
    if (!el.hasAttribute('data-tip')) el.title = text;
  }
  const copyTip = t('clickToCopy');
  for (const el of document.querySelectorAll('.prose code')) {
    if (!el.closest('pre')) el.title = copyTip;
  }
  // One area's failure must not leave the others in the former language.
  for (const fn of hooks) {
    try { fn(); } catch (error) { console.error('Relabelling after a language change failed', error); }
  }
}
