// The update presentation lives in the classic script updates.js; the page
// keeps the one object it makes.
import { $ } from '../core/dom.js';
import { AUX, isNative, storage } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { showModal, hideModal } from './modal.js';

export let updaterUI = null;

export function startUpdater() {
  if (typeof globalThis.createQuorvaleUpdater !== 'function') return;
  updaterUI = globalThis.createQuorvaleUpdater({
    $,
    t,
    storage,
    showModal,
    hideModal,
    native: isNative ? (command) => invoke(command) : null,
    auxiliary: !!AUX,
  });
  Promise.resolve().then(() => updaterUI.start()).catch(() => {});
}
