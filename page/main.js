// The page's composition root: every window runs this once, top to bottom.
// Importing state.js reads the window role, migrates former keys and builds
// `app` (theme resolved, auxiliary override applied, size checked).
import { AUX, app, isNative, launch } from './core/state.js';
import { applyI18n } from './i18n/i18n.js';
import { decorateToolbarIcons } from './icons/icons.js';
import { applyTheme, applyType, applyLayout, followSystemTheme, preloadReadingFaces, preloadEveryReadingFace } from './frame/theme.js';
import { startUpdater } from './frame/updater.js';
import { bind } from './bind.js';
import { welcomeOnFirstRun } from './welcome/guide.js';
import { render } from './reader/reader.js';
import './reading/index.js';
import { bindReadingTools } from './annotations/index.js';
import { bindCapture } from './export/index.js';
import { applyPrintCSS, exportStart } from './export/print.js';
import { bindReaderKeys } from './reader/keyfocus.js';
import { bindDocs, listenShellEvents } from './docs/index.js';
import { activeDoc } from './docs/state.js';
import { upsertDoc, activateDoc, findDoc } from './docs/docs.js';
import { loadPendingFiles } from './docs/pending.js';
import { renderTabBar } from './docs/tabbar.js';
import { bindTabMenu } from './docs/tabmenu.js';
import { initShelf } from './docs/shelf-view.js';
import './float/index.js';
import { loadPendingFloatFiles } from './float/open.js';
import { floatStart } from './float/role.js';
import { initRenderUi } from './render/code.js';
import { on } from './core/events.js';

// Every module has loaded and run its top level by here.
performance.mark('quorvale:modules');
document.documentElement.dataset.shell = isNative ? 'native' : 'browser';
if (launch.holding) document.body.classList.add('opening');

// Document-level listeners of the areas.
followSystemTheme();

// 300 ms after start: launch files, then the first-run guide, then the files
// meant for floating readers, strictly one after the other.
async function startupStep() {
  try {
    await loadPendingFiles();
  } catch (error) {
    console.warn(error);
    return;
  } finally {
    endLaunchHold();
  }
  await welcomeOnFirstRun();
  await loadPendingFloatFiles();
}
setTimeout(startupStep, 300);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') Promise.resolve(loadPendingFiles()).catch(() => {});
});
if (!AUX && isNative) listenShellEvents(loadPendingFloatFiles);

startUpdater();
decorateToolbarIcons();
applyTheme();
applyType();
applyLayout();
bind();
bindReaderKeys();
bindDocs();
initRenderUi();

bindReadingTools();
bindCapture();
initShelf();
bindTabMenu();

applyI18n();
applyType();
preloadReadingFaces();
// Floating readers and the export's page keep to their own faces: each is a
// process of its own, and its memory counts.
if (!AUX) on('docShown', preloadEveryReadingFace);

applyPrintCSS(AUX && AUX.role === 'pdf' ? AUX.options : null);

// The kept text while a launch's files are on their way: a tab, not shown.
let keptId = null;

// Once the launch's files are taken: the kept text, or else the start page,
// when none of them opened. Transitions of the frame come back after the
// frame that shows this.
function endLaunchHold() {
  if (!launch.holding) return;
  launch.holding = false;
  if (!activeDoc()) {
    if (keptId && findDoc(keptId)) activateDoc(keptId);
    else render('', '');
  }
  requestAnimationFrame(() => requestAnimationFrame(() => document.body.classList.remove('opening')));
}

// The kept text (or the handed document) becomes the first entry. Whatever
// goes wrong with it, the rest of start-up goes on from the start page.
function showKeptText() {
  if (!app.raw.trim()) {
    render('', '');
    return;
  }
  try {
    // The export window carries the path too, so it reads a file's highlights
    // under the same key as a floating reader.
    const path = AUX ? String(AUX.document?.path || '') : '';
    const id = upsertDoc(app.filename || 'untitled.md', app.raw, null, path);
    if (launch.holding) {
      // Made only if no launch file opens: the first text shown is the file's.
      keptId = id;
      render('', '');
      return;
    }
    activateDoc(id);
  } catch (error) {
    console.error('Showing the kept document failed', error);
    render('', '');
  }
}
showKeptText();
renderTabBar();

if (AUX && AUX.role === 'float') floatStart();
if (AUX && AUX.role === 'pdf') exportStart();

performance.mark('quorvale:started');
