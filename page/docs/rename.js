// Renaming a document from its tab or from the toolbar's file name. A file
// the shell loaded is renamed on disk; any other document only changes the
// name on its tab.
import { $ } from '../core/dom.js';
import { AUX, app, isNative, storage, LS } from '../core/state.js';
import { invoke, errorText } from '../core/bridge.js';
import { emit } from '../core/events.js';
import { t, applyI18n } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { docs, activeDocId, tabRename } from './state.js';
import { movePosition } from './positions.js';
import { annoKeyOf } from './annos.js';

// What the page alone refuses in a tab's name.
const REFUSED = /[\\/:*?"<>|\u0000-\u001f]/;
const KEPT_EXTENSION = /\.(md|markdown|txt)$/i;

function stop(event) {
  event.stopPropagation();
}

export function startRename(id, nameEl) {
  const entry = docs.get(id);
  if (!entry || AUX || !nameEl || !nameEl.isConnected) return;
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'tab-rename';
  field.value = entry.name;
  field.spellcheck = false;
  field.setAttribute('aria-label', t('renameHint'));
  const inTab = !!nameEl.closest('.tab');
  field.classList.add(inTab ? 'in-tab' : 'in-toolbar');
  if (inTab) Object.assign(tabRename, { id, field });
  nameEl.replaceWith(field);
  field.focus();
  const dot = entry.name.lastIndexOf('.');
  field.setSelectionRange(0, dot > 0 ? dot : entry.name.length);

  let settled = false;
  const settle = (commit) => {
    if (settled) return;
    settled = true;
    if (tabRename.field === field) Object.assign(tabRename, { id: null, field: null });
    if (field.isConnected && !field.closest('.tab')) field.replaceWith(nameEl);
    const value = field.value.trim();
    const current = docs.get(id);
    if (!commit || !value || !current || value === current.name) {
      emit('tabsChanged');
      return;
    }
    renameDoc(id, value);
  };
  for (const type of ['click', 'dblclick', 'mousedown', 'pointerdown', 'auxclick', 'contextmenu']) {
    field.addEventListener(type, stop);
  }
  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      settle(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      settle(false);
    }
  });
  // A redraw of the tab bar moves the field, which takes its focus away.
  field.addEventListener('blur', () => {
    if (!tabRename.moving && document.activeElement !== field) settle(true);
  });
}

// The new name and path, or a refusal (the shell's text, or '' when the page
// refused the value itself).
async function newNameFor(entry, value) {
  if (entry.path && isNative) {
    try {
      const answer = await invoke('rename_markdown', { path: entry.path, name: value });
      return { name: String(answer?.name ?? ''), path: String(answer?.path ?? ''), toastKey: 'renamed' };
    } catch (error) {
      return { failure: errorText(error) };
    }
  }
  if (REFUSED.test(value)) return { failure: '' };
  return {
    name: KEPT_EXTENSION.test(value) ? value : `${value}.md`,
    path: entry.path,
    toastKey: entry.path ? 'renamed' : 'renamedTab',
  };
}

export async function renameDoc(id, value) {
  const entry = docs.get(id);
  if (!entry) return;
  const oldKey = annoKeyOf(entry);
  const oldPath = entry.path;
  const outcome = await newNameFor(entry, value);
  if ('failure' in outcome) {
    toast(outcome.failure ? `${t('renameFail')}: ${outcome.failure}` : t('renameFail'));
    emit('tabsChanged');
    return;
  }
  entry.name = outcome.name;
  entry.path = outcome.path;
  toast(t(outcome.toastKey));
  emit('docRenamed', { from: oldKey, to: annoKeyOf(entry) });
  if (oldPath && oldPath !== entry.path) movePosition(oldPath, entry.path);
  if (id === activeDocId) {
    app.filename = entry.name;
    if (!entry.ephemeral) storage.setItem(LS.filename, entry.name);
    applyI18n();
  }
  emit('tabsChanged');
}

// The toolbar's rename button and a double click on its file name act on
// the active document.
export function bindRename() {
  if (AUX) return;
  const renameActive = () => {
    if (activeDocId !== null && docs.has(activeDocId)) startRename(activeDocId, $('fileName'));
  };
  $('btnRename')?.addEventListener('click', renameActive);
  $('fileName')?.addEventListener('dblclick', renameActive);
}
