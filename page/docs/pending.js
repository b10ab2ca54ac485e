// The files the shell holds for the main window, taken at start-up and
// whenever the shell says more are waiting.
import { AUX, isNative } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { acceptNativeFiles } from './docs.js';
import { shelfAddPaths } from './shelf.js';

// One run at a time: a call made while a run is under way (the start-up step
// and a visibility change, say) waits for it and then takes the list again,
// so nobody goes on before the files taken by the earlier run are open.
const pendingRuns = { running: null, next: null };

export function loadPendingFiles() {
  if (!pendingRuns.running) {
    pendingRuns.running = takePendingFiles().finally(() => { pendingRuns.running = null; });
    return pendingRuns.running;
  }
  if (!pendingRuns.next) {
    pendingRuns.next = pendingRuns.running.catch(() => {}).then(() => {
      pendingRuns.next = null;
      return loadPendingFiles();
    });
  }
  return pendingRuns.next;
}

async function takePendingFiles() {
  if (AUX) return;
  if (isNative) {
    try {
      const batch = await invoke('take_pending_files');
      // The shelf opens first, so the documents are laid out at their final width.
      const paths = (Array.isArray(batch?.files) ? batch.files : []).map((f) => f?.path).filter(Boolean);
      shelfAddPaths(paths);
      acceptNativeFiles(batch);
    } catch (error) {
      console.warn(error);
      toast(t('openFail'));
    }
  }
  // A mobile host hands its files over through this global.
  try {
    const intent = globalThis.QuorvaleIntent;
    if (!intent || typeof intent.take !== 'function') return;
    const text = await intent.take();
    if (!text) return;
    const list = JSON.parse(text);
    if (Array.isArray(list) && list.length) acceptNativeFiles(list);
  } catch {
    // The hand-off is best effort.
  }
}
