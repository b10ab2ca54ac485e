// Wires every control of the page once at start-up, in a fixed order. Controls
// owned by areas that provide their own wiring are only connected here; it
// sits beside main.js, above every area it calls.
import { $ } from './core/dom.js';
import { onLanguageApplied } from './i18n/i18n.js';
import { applyTheme, applyType, stepSize, toggleFont, toggleWide, switchTheme } from './frame/theme.js';
import { bindChrome, bindResize } from './frame/chrome.js';
import { bindSettings, syncSettings } from './frame/settings.js';
import { bindKeyboard } from './keys.js';
import { bindGuide } from './welcome/guide.js';
import { bindFocus, bindFocusFollow } from './reader/focus.js';
import { bindOutline, bindReaderScroll } from './reader/reader.js';
import { openAction } from './docs/index.js';
import { bindRecent } from './docs/recent.js';
import { bindDrops, pasteToRead } from './docs/paste.js';
import { bindPdf } from './export/index.js';

function on(id, type, fn) {
  $(id)?.addEventListener(type, fn);
}

export function bind() {
  on('btnOpen', 'click', () => openAction());
  on('btnOpenEmpty', 'click', () => openAction());
  on('btnPasteEmpty', 'click', () => pasteToRead());
  bindGuide();
  bindRecent();
  on('btnWide', 'click', toggleWide);
  bindFocus();
  bindChrome();
  bindReaderScroll();
  on('btnSizeDown', 'click', () => stepSize(-1));
  on('btnSizeUp', 'click', () => stepSize(1));
  on('btnFont', 'click', toggleFont);
  bindPdf();
  on('btnTheme', 'click', switchTheme);
  bindOutline();
  bindSettings();
  bindFocusFollow();
  bindDrops();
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
