// The main window's side of floating readers: showing a document in one,
// closing them, and the files a `--float` launch left for them. Outside the
// desktop main window they are cards in the page instead.
import { AUX, isNative } from '../core/state.js';
import { invoke, errorText } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { docs, uid } from '../docs/state.js';
import { nativeDocument, acceptNativeFiles } from '../docs/docs.js';
import { rememberRecent } from '../docs/recent.js';
import { shelfAddPaths } from '../docs/shelf.js';
import { openFloatCard, closeFloatCard } from './cards.js';

function nativeMain() {
  return isNative && !AUX && !/Android|iPhone|iPad/i.test(navigator.userAgent);
}

export async function openFloat(id, newStack = false) {
  if (!nativeMain()) {
    openFloatCard(id);
    return;
  }
  const entry = docs.get(id);
  if (!entry) return;
  try {
    const answer = await invoke('open_float', { document: nativeDocument(entry), newStack: !!newStack });
    if (answer === 'full') toast(t(newStack ? 'stackMax' : 'stackAllFull'));
  } catch (error) {
    toast(`${t('openFail')}: ${errorText(error)}`);
  }
}

export function closeFloat(id) {
  if (!nativeMain()) {
    closeFloatCard(id ?? null);
    return;
  }
  invoke('close_float', { id: id || null }).catch((error) => toast(errorText(error)));
}

export async function loadPendingFloatFiles() {
  if (AUX || !isNative) return;
  let batch;
  try {
    batch = await invoke('take_pending_float_files');
  } catch (error) {
    console.warn(error);
    return;
  }
  const files = Array.isArray(batch?.files) ? batch.files : [];
  if (!files.length) {
    const errors = Array.isArray(batch?.errors) ? batch.errors : [];
    if (errors.length) toast(`${t('openFail')}: ${errors.join('; ')}`);
    return;
  }
  const kept = [];
  let reason = null;
  for (const file of files) {
    const entry = {
      id: uid(), name: file?.name || 'document.md', content: file?.content || '', path: file?.path || '',
    };
    try {
      const answer = await invoke('open_float', { document: nativeDocument(entry), newStack: false });
      if (answer === 'full') {
        kept.push(file);
        reason ??= 'stackAllFull';
      } else {
        rememberRecent(file);
      }
    } catch {
      kept.push(file);
      reason ??= 'openFail';
    }
  }
  if (!kept.length) return;
  acceptNativeFiles(kept);
  shelfAddPaths(kept.map((file) => file?.path).filter(Boolean));
  try {
    await invoke('reveal_main');
  } catch (error) {
    console.warn(error);
  }
  toast(t(reason));
}
