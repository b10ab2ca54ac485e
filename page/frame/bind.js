// Wires every control of the page once at start-up, in a fixed order. Controls
// owned by areas that provide their own wiring are only connected here.
import { $ } from '../core/dom.js';
import { hook } from '../core/hooks.js';
import { onLanguageApplied } from '../i18n/i18n.js';
import { applyTheme, applyType, stepSize, toggleFont, toggleWide, switchTheme } from './theme.js';
import { bindChrome, bindResize } from './chrome.js';
import { bindSettings, syncSettings } from './settings.js';
import { bindKeyboard } from './shortcuts.js';
import { bindGuide } from '../welcome/guide.js';

function on(id, type, fn) {
  $(id)?.addEventListener(type, fn);
}

export function bind() {
  on('btnOpen', 'click', () => hook('openFiles'));
  on('btnOpenEmpty', 'click', () => hook('openFiles'));
  on('btnPasteEmpty', 'click', () => hook('pasteToRead'));
  bindGuide();
  hook('bindRecent');
  on('btnWide', 'click', toggleWide);
  hook('bindFocus');
  bindChrome();
  hook('bindReaderScroll');
  on('btnSizeDown', 'click', () => stepSize(-1));
  on('btnSizeUp', 'click', () => stepSize(1));
  on('btnFont', 'click', toggleFont);
  hook('bindPdf');
  on('btnTheme', 'click', switchTheme);
  hook('bindOutline');
  bindSettings();
  hook('bindFocusFollow');
  hook('bindDrops');
  bindResize();
  bindKeyboard();
  // The language application ends by re-marking the settings and redrawing
  // the theme and type controls in the new language.
  onLanguageApplied(() => {
    syncSettings();
    applyType();
    applyTheme();
  });
}
