// The documents area: it answers the lower areas' events and the shell's,
// and binds its listeners once at start-up.
import { $ } from '../core/dom.js';
import { isNative } from '../core/state.js';
import { listen } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { on } from '../core/events.js';
import { acceptNativeFiles, openNativeMarkdown } from './docs.js';
import { loadPendingFiles } from './pending.js';
import { renderTabBar } from './tabbar.js';
import { bindTabScroll } from './tabscroll.js';
import { onFileChanged } from './live.js';
import { bindPositions, resumeAgain, holdPlace, placeAfterPass, placeEarly } from './positions.js';
import { bindTraces, clearTraces } from './traces.js';
import { setDropOverlay } from './paste.js';
import { bindRename } from './rename.js';
import { renderRecent, rememberRecent } from './recent.js';
import { renderShelf, shelfMarkActive } from './shelf-view.js';

// The open button, the start page's button and Ctrl+O.
export function openAction() {
  if (isNative) return openNativeMarkdown();
  $('fileInput')?.click();
  return undefined;
}

// Main window in the shell only; a failed registration is logged and the
// others still go ahead.
export function listenShellEvents(loadPendingFloatFiles) {
  const handlers = {
    'quorvale://pending': () => loadPendingFiles(),
    'quorvale://pending-float': () => loadPendingFloatFiles(),
    'quorvale://show-doc': (event) => {
      const file = event?.payload;
      if (!file || typeof file.content !== 'string') return;
      acceptNativeFiles([file]);
      // A floating reader was full: the file came back as a tab.
      if (file.full === true) toast(t('stackAllFull'));
    },
    'quorvale://file-changed': onFileChanged,
    'quorvale://drag': (event) => setDropOverlay(event?.payload === true),
  };
  for (const [name, handler] of Object.entries(handlers)) {
    try {
      Promise.resolve(listen(name, handler)).catch((error) => console.warn(name, error));
    } catch (error) {
      console.warn(name, error);
    }
  }
}

export function bindDocs() {
  bindPositions();
  bindTraces();
  bindRename();
  bindTabScroll();
}

on('tabsChanged', renderTabBar);
on('fileOpened', rememberRecent);
on('docShown', shelfMarkActive);
on('lookChanging', holdPlace);
on('textReplacing', clearTraces);
on('startShown', renderRecent);
on('shelfOpened', () => renderShelf());
const PLACE_AFTER = { grew: placeEarly, laidOut: placeAfterPass, drawn: resumeAgain };
on('textMoved', ({ cause }) => PLACE_AFTER[cause]());

