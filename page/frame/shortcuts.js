// The page's one key-down handler, in every window.
import { $, keyName } from '../core/dom.js';
import { AUX } from '../core/state.js';
import { hook, provided } from '../core/hooks.js';
import { stepSize, applyLayout } from './theme.js';
import { hideModal } from './modal.js';
import { closeDrawers, closeMore } from './chrome.js';
import { closeGuide } from '../welcome/guide.js';
import { updaterUI } from './updater.js';

export function isTextField(el) {
  if (!el || !(el instanceof Element)) return false;
  if (el.isContentEditable) return true;
  return !!el.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"]), [role="textbox"]');
}

function closeCopyMenu() {
  if (hook('closeCopyMenu') !== undefined) return;
  const menu = $('copyMenu');
  menu?.classList.remove('open');
  $('btnCopyMain')?.setAttribute('aria-expanded', 'false');
}

export function escapeAll() {
  hideModal($('settingsModal'));
  hideModal($('captureModal'));
  closeGuide();
  hook('closeAnnoMenu');
  hook('closeAnnoPop');
  hook('closePdfModal');
  closeCopyMenu();
  closeDrawers();
  applyLayout();
  closeMore({ returnFocus: true });
}

export function onKeydown(event) {
  const mod = event.ctrlKey || event.metaKey;
  const key = (keyName(event) || '').toLowerCase();
  if (mod && (key === '=' || key === '+')) {
    event.preventDefault();
    stepSize(1);
    return;
  }
  if (mod && key === '-') {
    event.preventDefault();
    stepSize(-1);
    return;
  }
  if (key === 'escape') {
    if (updaterUI?.isOpen()) {
      event.preventDefault();
      updaterUI.dismiss();
      return;
    }
    escapeAll();
    return;
  }
  // Open, export, paste and tab shortcuts belong to the main window only.
  if (!mod || AUX) return;
  if (key === 'v' && !event.shiftKey && !event.altKey) {
    if (isTextField(event.target) || isTextField(document.activeElement)) return;
    hook('pasteToRead');
    return;
  }
  // Until the annotation and export areas are built, their keys keep their
  // ordinary meaning.
  if (key === 'h' && event.shiftKey) {
    if (!provided('highlightSelection')) return;
    event.preventDefault();
    hook('highlightSelection');
    return;
  }
  if (key === 'o') {
    event.preventDefault();
    hook('openFiles');
    return;
  }
  if (key === 'p') {
    if (!provided('openPdfModal')) return;
    event.preventDefault();
    hook('openPdfModal');
    return;
  }
  if (key === 'w') {
    if (!hook('hasActiveDoc')) return;
    event.preventDefault();
    hook('closeActiveTab');
    return;
  }
  if (key === 'tab') {
    if (!(hook('docCount') > 1)) return;
    event.preventDefault();
    hook('switchTab', event.shiftKey ? -1 : 1);
  }
}

export function bindKeyboard() {
  window.addEventListener('keydown', onKeydown);
}
