// Interface texts: `t(key)` looks a message up in the current language, and
// `applyI18n()` rewrites every element that carries a message key.
import { app } from '../core/state.js';
import { icon } from '../icons/icons.js';
import { I18N, LANGS } from './table.js';

export { I18N, LANGS };

export function t(key) {
  const own = I18N[app.lang];
  if (own && own[key]) return own[key];
  const en = I18N.en[key];
  return en || key;
}

const hooks = [];

// Areas that redraw texts of their own (theme and type buttons, the update
// dialog, the try-on banner...) register here instead of being imported.
export function onLanguageApplied(fn) {
  if (typeof fn === 'function' && !hooks.includes(fn)) hooks.push(fn);
}

export function applyI18n() {
  if (!I18N[app.lang]) app.lang = 'en';
  document.documentElement.lang = app.lang === 'zh' ? 'zh-CN' : app.lang;
  for (const el of document.querySelectorAll('[data-i18n]')) {
    const key = el.dataset.i18n;
    el.textContent = key === 'untitled' && app.filename ? app.filename : t(key);
  }
  for (const el of document.querySelectorAll('[data-icon]')) {
    el.innerHTML = icon(el.dataset.icon);
    const label = el.dataset.iconLabel;
    if (label) { el.title = t(label); el.setAttribute('aria-label', t(label)); }
  }
  for (const el of document.querySelectorAll('[data-tip]')) {
    el.title = el.dataset.keys ? `${t(el.dataset.tip)} (${el.dataset.keys})` : t(el.dataset.tip);
  }
  for (const fn of hooks) fn();
}
