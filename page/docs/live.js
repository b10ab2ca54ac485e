// Live refresh: the shell watches the files open in the main window's tabs;
// when one changes the page reads it again and shows it in place.
import { $ } from '../core/dom.js';
import { AUX, app, isNative } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { onReaderScroll } from '../reader/reader.js';
import { focusReader } from '../reader/keyfocus.js';
import { docs, activeDocId, sameFile } from './state.js';
import { openNote } from './annos.js';
import { renderDoc, afterRender } from './docs.js';
import { captureAnchor, restoreAnchor, arm } from './positions.js';
import { traceSnapshot, showTraces } from './traces.js';

export const live = { timer: null, last: '', toastAt: 0 };

const BUSY_RETRY_MS = 700;

// Floating readers report their files through their own command.
export function syncWatch() {
  if (AUX || !isNative) return;
  clearTimeout(live.timer);
  live.timer = setTimeout(sendWatch, 200);
}

function sendWatch() {
  live.timer = null;
  const paths = [...docs.values()].filter((d) => !d.ephemeral && d.path).map((d) => d.path);
  const joined = paths.join('\n');
  if (joined === live.last) return;
  live.last = joined;
  invoke('watch_files', { paths }).catch(() => {
    live.last = '';
  });
}

function isShown(el) {
  if (!el || !el.isConnected || el.hidden || el.classList.contains('hidden')) return false;
  const style = getComputedStyle(el);
  return style.display !== 'none' && style.visibility !== 'hidden';
}

// An open note or a selection toolbar must not be pulled from under the reader.
export function readerBusy() {
  return !!openNote.id || isShown($('selBar'));
}

function currentText(doc) {
  return doc.id === activeDocId ? app.raw : doc.content;
}

export async function onFileChanged(event) {
  const payload = event && event.payload && typeof event.payload === 'object' ? event.payload : {};
  const path = typeof payload.path === 'string' ? payload.path : '';
  const doc = [...docs.values()].find((d) => sameFile(d.path, path));
  if (!doc) return;
  if (payload.missing === true) {
    doc.missing = true;
    emit('tabsChanged');
    return;
  }
  let file;
  try {
    file = await invoke('open_recent_file', { path: doc.path });
  } catch {
    return;
  }
  if (docs.get(doc.id) !== doc) return;
  const wasMissing = !!doc.missing;
  doc.missing = false;
  const content = file && typeof file.content === 'string' ? file.content : null;
  if (content !== null && content !== currentText(doc)) applyExternalContent(doc, content);
  if (wasMissing) emit('tabsChanged');
}

export function applyExternalContent(doc, content) {
  doc.externalContent = content;
  if (doc.id !== activeDocId) {
    doc.content = content;
    doc.externalContent = null;
    return;
  }
  if (readerBusy()) {
    clearTimeout(doc.externalTimer);
    doc.externalTimer = setTimeout(() => {
      doc.externalTimer = null;
      if (docs.get(doc.id) === doc && doc.externalContent !== null) applyExternalContent(doc, doc.externalContent);
    }, BUSY_RETRY_MS);
    return;
  }
  doc.externalContent = null;
  const anchor = captureAnchor();
  const before = traceSnapshot();
  afterRender(renderDoc(content, doc.name), () => {
    if (anchor) {
      restoreAnchor(anchor);
      doc.anchor = anchor;
      arm(anchor);
    }
    onReaderScroll();
    focusReader();
    showTraces(before);
    if (!AUX && Date.now() - live.toastAt > 2000) toast(t('fileUpdated'));
    live.toastAt = Date.now();
  });
}
