// Files a launch meant for floating readers (`--float`). Until floating
// readers exist they open as tabs, and the main window, which such a launch
// starts minimised, comes forward for them.
import { AUX, isNative } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { acceptNativeFiles } from './docs.js';
import { shelfAddPaths } from './shelf.js';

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
  // The shelf opens first, so the documents are laid out at their final width.
  shelfAddPaths(files.map((file) => file?.path).filter(Boolean));
  acceptNativeFiles(files);
  try {
    await invoke('reveal_main');
  } catch (error) {
    console.warn(error);
  }
}
