// The page's one key-down handler, in every window. It sits beside main.js,
// above every area a key reaches.
import { $, keyName, isTextField } from './core/dom.js';
import { AUX } from './core/state.js';
import { stepSize, applyLayout } from './frame/theme.js';
import { hideModal } from './frame/modal.js';
import { closeDrawers, closeMore } from './frame/chrome.js';
import { updaterUI } from './frame/updater.js';
import { closeCopyMenu } from './render/code.js';
import { closeGuide } from './welcome/guide.js';
import { docs, activeDoc } from './docs/state.js';
import { closeActiveTab, switchTab } from './docs/docs.js';
import { openAction } from './docs/index.js';
import { pasteToRead } from './docs/paste.js';
import { closeAnnoMenu, closeExportMenu, runAnnoAction } from './annotations/actions.js';
import { closeAnnoPop } from './annotations/popover.js';
import { openPdfModal, closePdfModal } from './export/pdf-dialog.js';

function escapeAll() {
  hideModal($('settingsModal'));
  hideModal($('captureModal'));
  closeGuide();
  closeAnnoMenu();
  closeExportMenu();
  closeAnnoPop();
  closePdfModal();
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
    pasteToRead();
    return;
  }
  if (key === 'h' && event.shiftKey) {
    event.preventDefault();
    runAnnoAction('highlight');
    return;
  }
  if (key === 'o') {
    event.preventDefault();
    openAction();
    return;
  }
  if (key === 'p') {
    event.preventDefault();
    openPdfModal();
    return;
  }
  if (key === 'w') {
    if (!activeDoc()) return;
    event.preventDefault();
    closeActiveTab();
    return;
  }
  if (key === 'tab') {
    if (docs.size <= 1) return;
    event.preventDefault();
    switchTab(event.shiftKey ? -1 : 1);
  }
}

export function bindKeyboard() {
  window.addEventListener('keydown', onKeydown);
}
