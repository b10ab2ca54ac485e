// The settings dialog: every choice applies and is stored the moment it is made.
import { $ } from '../core/dom.js';
import { app, storage, LS, SIZE_STEPS, readingTheme, isNative } from '../core/state.js';
import { appVersion } from '../core/bridge.js';
import { emit, on } from '../core/events.js';
import { I18N, LANGS, applyI18n } from '../i18n/i18n.js';
import { applyTheme, applyType, resolveTheme } from './theme.js';
import { showModal, hideModal } from './modal.js';

function chip(name, value, text) {
  const label = document.createElement('label');
  label.className = 'seg-chip';
  const input = document.createElement('input');
  input.type = 'radio';
  input.name = name;
  input.value = value;
  label.append(input, document.createTextNode(text));
  return label;
}

function mark(name, value) {
  for (const input of document.querySelectorAll(`#settingsModal input[name="${name}"]`)) {
    input.checked = input.value === value;
  }
}

export function syncSettings() {
  if (!$('settingsModal')) return;
  const langSeg = $('langSeg');
  if (langSeg && !langSeg.children.length) {
    for (const [code, name] of LANGS) {
      // The language's own name, never translated.
      if (I18N[code]) langSeg.append(chip('langPref', code, ` ${name}`));
    }
    const sizeSeg = $('sizeSeg');
    for (const size of SIZE_STEPS) sizeSeg?.append(chip('sizePref', String(size), String(size)));
  }
  mark('langPref', app.lang);
  mark('themePref', app.themePref);
  mark('tonePref', app.tone);
  mark('readingPref', app.reading);
  mark('fontPref', app.font);
  mark('sizePref', String(app.size));
  emit('settingsMarked');
}

function showPane(tab) {
  $('settingsGeneral').hidden = tab !== 'general';
  $('settingsAbout').hidden = tab !== 'about';
}

export function openSettings() {
  const modal = $('settingsModal');
  if (!modal) return;
  mark('settingsTab', 'general');
  showPane('general');
  syncSettings();
  showModal(modal);
}

export function closeSettings() {
  hideModal($('settingsModal'));
}

function onChoice(event) {
  const input = event.target;
  if (!(input instanceof HTMLInputElement) || input.type !== 'radio') return;
  const value = input.value;
  switch (input.name) {
    case 'settingsTab':
      showPane(value);
      break;
    case 'langPref':
      app.lang = value;
      storage.setItem(LS.lang, value);
      applyI18n();
      emit('tabsChanged');
      break;
    case 'themePref': {
      app.themePref = value;
      storage.setItem(LS.theme, value);
      const theme = resolveTheme();
      if (theme !== app.theme) {
        app.theme = theme;
        applyTheme();
        emit('themeSwitched');
      }
      break;
    }
    case 'readingPref':
      // Ending a try-on marks the theme it restores: the chips are marked
      // again for the one chosen.
      emit('readingChosen');
      app.reading = readingTheme(value);
      storage.setItem(LS.reading, app.reading);
      applyTheme();
      emit('themeSwitched');
      emit('readingSwitched');
      break;
    case 'tonePref':
      app.tone = value === 'paper' ? 'paper' : 'cool';
      storage.setItem(LS.tone, app.tone);
      applyTheme();
      break;
    case 'fontPref':
      if (app.reading !== 'default') break;
      app.font = value;
      storage.setItem(LS.font, value);
      applyType();
      break;
    case 'sizePref':
      app.size = Number(value);
      storage.setItem(LS.size, value);
      applyType();
      break;
    default:
      break;
  }
}

export function bindSettings() {
  const modal = $('settingsModal');
  if (!modal) return;
  $('btnSettings')?.addEventListener('click', openSettings);
  $('btnSettingsX')?.addEventListener('click', closeSettings);
  $('btnCloseSettings')?.addEventListener('click', closeSettings);
  modal.addEventListener('click', (event) => { if (event.target === modal) closeSettings(); });
  modal.addEventListener('change', onChoice);
  $('settingsSwatches')?.addEventListener('click', (event) => {
    const swatch = event.target.closest('[data-color]');
    if (swatch) emit('colorChosen', { color: swatch.dataset.color });
  });
  if (isNative) {
    appVersion().then((version) => {
      if (version) $('aboutVersion').textContent = `Quorvale ${version}`;
    }, () => {});
  }
}

on('themeSwitched', syncSettings);
