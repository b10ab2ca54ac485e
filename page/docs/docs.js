// Adding, reusing, switching and closing the window's documents, and the
// shell routes that open files as tabs.
import { $, prefersReduced } from '../core/dom.js';
import { AUX, app, launch } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { emit } from '../core/events.js';
import { t, applyI18n } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { applyLayout } from '../frame/theme.js';
import { themeTry, endThemeTryOn } from '../reading/tryon.js';
import { render, onReaderScroll } from '../reader/reader.js';
import { focusReader } from '../reader/keyfocus.js';
import { docs, activeDocId, setActiveDocId, activeDoc, pastedAnnotations, freshTabs, uid, sameFile } from './state.js';
import { savePosition, resumePosition, placeWhileMaking } from './positions.js';
import { clearTraces } from './traces.js';

// The active entry always ends up holding what the reader shows.
export function renderDoc(text, name) {
  clearTraces();
  const shown = render(text, name);
  const entry = activeDoc();
  if (entry) {
    entry.content = text;
    if (name !== undefined) entry.name = name;
  }
  return shown;
}

// Runs `fn` once the whole text is in the reader (at once for a synchronous
// render); not at all when a newer render took over (it answers false), since
// the newer one runs its own.
export function afterRender(shown, fn) {
  if (shown && typeof shown.then === 'function') return shown.then((whole) => { if (whole !== false) fn(); }, fn);
  fn();
  return undefined;
}

export function findDoc(id) {
  return docs.get(id) || null;
}

export function upsertDoc(name, content, preferId, path, options = {}) {
  const ephemeral = !!(options && options.ephemeral);
  const text = content || '';
  if (!ephemeral && !preferId) {
    const wanted = name || 'untitled.md';
    const found = [...docs.values()].find((d) => !d.ephemeral && (path
      ? sameFile(d.path, path)
      : !d.path && d.name === wanted && d.content === text));
    if (found) {
      if (found.id === activeDocId) savePosition(found);
      found.content = text;
      found.reopened = true;
      return found.id;
    }
  }
  const entry = { id: preferId || uid(), name: name || 'untitled.md', content: text, path: path || '', ephemeral };
  docs.set(entry.id, entry);
  freshTabs.add(entry.id);
  return entry.id;
}

function playEntrance() {
  const reader = $('reader');
  if (!reader || AUX || prefersReduced()) return;
  reader.classList.remove('doc-enter');
  void reader.offsetWidth;
  reader.classList.add('doc-enter');
}

function endTryOnUnless(keep) {
  const tryId = themeTry.docId;
  if (tryId && tryId !== keep) endThemeTryOn();
}

export function activateDoc(id) {
  const entry = docs.get(id);
  if (!entry) return;
  emit('docLeaving');
  endTryOnUnless(id);
  const previous = activeDoc();
  if (previous && previous !== entry) {
    savePosition(previous);
    previous.content = app.raw;
    if (app.filename) previous.name = app.filename;
  }
  setActiveDocId(id);
  app.currentHeadingEl = null;
  const shown = renderDoc(entry.content, entry.name);
  // The tab strip stands before the first part of a long document paints,
  // so that the text does not move down when the rest is in.
  if (activeDocId === id && shown && typeof shown.then === 'function') {
    emit('tabsChanged');
    placeWhileMaking(entry);
  }
  // The reader enters as the document's first part shows; a long one made in
  // slices does not blink out and enter again once the rest is in. A launch's
  // file appears in place.
  if (activeDocId === id && !launch.holding) playEntrance();
  afterRender(shown, () => {
    if (activeDocId !== id) return;
    resumePosition(entry);
    emit('tabsChanged');
    applyI18n();
    if (entry.reopened) {
      entry.reopened = false;
      toast(t('alreadyOpen'));
    }
    onReaderScroll();
    emit('docShown');
    focusReader();
  });
}

function forget(id) {
  const entry = docs.get(id);
  clearTimeout(entry?.externalTimer);
  pastedAnnotations.delete(`paste:${id}`);
  docs.delete(id);
  // Closing a tab closes the floating reader its document opened.
  emit('docClosed', { id });
}

function showNothing() {
  setActiveDocId(null);
  renderDoc('', '');
  emit('tabsChanged');
}

export function closeDoc(id) {
  const entry = docs.get(id);
  if (!entry) return;
  if (themeTry.docId === id) endThemeTryOn();
  const wasActive = id === activeDocId;
  if (wasActive) {
    emit('docLeaving');
    savePosition(entry);
  }
  forget(id);
  if (!docs.size) showNothing();
  else if (wasActive) activateDoc(docs.keys().next().value);
  else emit('tabsChanged');
}

export function closeDocs(ids, keep) {
  const closing = [...new Set(ids || [])].filter((id) => docs.has(id));
  if (!closing.length) return;
  const tryId = themeTry.docId;
  if (tryId && closing.includes(tryId)) endThemeTryOn();
  const order = [...docs.keys()];
  const active = activeDocId;
  const activeGoes = closing.includes(active);
  if (activeGoes) {
    emit('docLeaving');
    savePosition(activeDoc());
  }
  for (const id of closing) forget(id);
  if (!docs.size) {
    showNothing();
    return;
  }
  if (!activeGoes) {
    emit('tabsChanged');
    return;
  }
  const at = order.indexOf(active);
  const next = (keep && docs.has(keep) ? keep : null)
    ?? order.slice(at).find((id) => docs.has(id))
    ?? order.slice(0, at).reverse().find((id) => docs.has(id));
  activateDoc(next);
}

export function closeActiveTab() {
  if (activeDocId !== null) closeDoc(activeDocId);
}

// Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab, wrapping around.
export function switchTab(step) {
  const ids = [...docs.keys()];
  if (ids.length < 2) return;
  const at = ids.indexOf(activeDocId);
  activateDoc(ids[(at + step + ids.length) % ids.length]);
}

export function nativeDocument(entry) {
  const base = entry || { id: activeDocId || 'document', name: app.filename, content: app.raw };
  return { ...base, lang: app.lang, theme: app.theme, reading: app.reading, tone: app.tone, font: app.font, size: app.size };
}

const textOr = (value, fallback) => (typeof value === 'string' && value ? value : fallback);

function toastErrors(errors) {
  if (Array.isArray(errors) && errors.length) toast(`${t('openFail')}: ${errors.join('; ')}`);
}

export function acceptNativeFiles(batch) {
  const files = Array.isArray(batch) ? batch : Array.isArray(batch?.files) ? batch.files : [];
  let last = null;
  for (const file of files) {
    last = upsertDoc(textOr(file?.name, 'document.md'), textOr(file?.content, ''), null, textOr(file?.path, ''));
    emit('fileOpened', file);
  }
  if (last) activateDoc(last);
  applyLayout();
  if (!Array.isArray(batch)) toastErrors(batch?.errors);
}

let opening = false;

export async function openNativeMarkdown() {
  if (opening) return;
  opening = true;
  try {
    const batch = await invoke('open_markdown_files');
    if (AUX && AUX.role === 'float') {
      const file = Array.isArray(batch?.files) ? batch.files[0] : null;
      if (file) {
        emit('fileOpened', file);
        emit('floatFilesCame', { file });
      } else {
        toastErrors(batch?.errors);
      }
    } else {
      acceptNativeFiles(batch);
    }
  } catch (error) {
    console.error(error);
    toast(t('openFail'));
  } finally {
    opening = false;
  }
}
