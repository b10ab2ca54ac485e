// Until the documents and reader areas provide their operations, the frame
// shows one document on its own: the pipeline's HTML when it is there, else
// the plain text. These defaults step aside when an area provides the same name.
import { $, escapeHtml } from '../core/dom.js';
import { AUX, app, isNative } from '../core/state.js';
import { invoke, errorText } from '../core/bridge.js';
import { provide, provided } from '../core/hooks.js';
import { t, applyI18n } from '../i18n/i18n.js';
import { toast } from './toast.js';

function provideDefault(name, fn) {
  if (!provided(name)) provide(name, fn);
}

let showing = 0;

function syncDocControls(hasDoc) {
  document.body.classList.toggle('has-doc', hasDoc);
  for (const el of document.querySelectorAll('.needs-doc')) el.disabled = !hasDoc;
  const rename = $('btnRename');
  if (rename) rename.hidden = !hasDoc;
}

async function toHtml(text) {
  try {
    const pipeline = await import('../render/pipeline.js');
    const parsed = pipeline.parseToHtml(text);
    return typeof parsed === 'string' ? parsed : parsed.html;
  } catch {
    return `<pre class="plain-doc">${escapeHtml(text)}</pre>`;
  }
}

export async function showDocument(text, name) {
  const turn = ++showing;
  app.raw = String(text ?? '');
  if (name !== undefined) app.filename = String(name ?? '');
  const hasDoc = app.raw.trim() !== '';
  const prose = $('prose');
  const empty = $('emptyState');
  syncDocControls(hasDoc);
  if (!hasDoc) {
    prose?.classList.add('hidden');
    if (prose) prose.innerHTML = '';
    if (empty) empty.hidden = false;
    applyI18n();
    return;
  }
  if (empty) empty.hidden = true;
  const html = await toHtml(app.raw);
  if (turn !== showing || !prose) return;
  prose.innerHTML = html;
  prose.classList.remove('hidden');
  $('readerWrap')?.scrollTo({ top: 0, behavior: 'auto' });
  applyI18n();
}

// Takes the shell's launch files; until tabs exist the last one is shown.
async function loadPendingFiles() {
  if (AUX || !isNative) return;
  let batch;
  try {
    batch = await invoke('take_pending_files');
  } catch (error) {
    toast(`${t('openFail')}: ${errorText(error)}`);
    return;
  }
  const files = Array.isArray(batch?.files) ? batch.files : [];
  const errors = Array.isArray(batch?.errors) ? batch.errors : [];
  for (const file of files) await showDocument(file.content, file.name);
  if (errors.length) toast(`${t('openFail')}: ${errors.join('; ')}`);
}

provideDefault('showDocument', showDocument);
provideDefault('loadPendingFiles', loadPendingFiles);
provideDefault('docCount', () => (app.raw.trim() ? 1 : 0));
provideDefault('hasActiveDoc', () => app.raw.trim() !== '');
