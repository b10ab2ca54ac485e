// The page in a floating reader window: its start, the shell events it
// hears, the pin, the hand-off to the main window and its own reading-theme
// switcher. Nothing it does is stored.
import { $ } from '../core/dom.js';
import { AUX, app, isNative, readingTheme } from '../core/state.js';
import { listen, hasEvents, errorText } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { applyTheme } from '../frame/theme.js';
import { drawDiagrams } from '../render/diagrams.js';
import { onFileChanged } from '../docs/live.js';
import {
  stack, stackInit, stackAdd, stackRaise, stackFind, stackClose, stackDocument, stackInvoke, showInFloat,
} from './stack.js';
import { bindStackMenu } from './stack-menu.js';

export const floatLabel = () => `float-${AUX?.document?.id ?? ''}`;

// A layer this reader cannot take goes back rather than vanish: one handed
// over by another floating reader to its sender, or (when it already came
// back once) wherever the shell finds room; a file opened from the main
// window back there as a tab.
function refuseBack(payload) {
  const file = payload.file;
  const document = {
    id: String(file.id || ''), name: String(file.name || ''), content: String(file.content ?? ''),
    path: String(file.path || ''),
    lang: app.lang, theme: app.theme, reading: app.reading, tone: app.tone, font: app.font, size: app.size,
  };
  const sent = payload.from || payload.back
    ? stackInvoke('float_move_to', { document, target: payload.back ? null : payload.from, back: true })
    : stackInvoke('float_to_main', { document, refused: true });
  sent.catch((error) => console.error(error));
}

function onFloatAdd(event) {
  const payload = event?.payload;
  if (!payload || !payload.file) return;
  if (!stackAdd(payload.file)) refuseBack(payload);
}

function onFloatFocus(event) {
  const payload = event?.payload || {};
  const layer = stackFind({ id: payload.id || '', path: payload.path || '' });
  if (layer) stackRaise(layer.id);
}

function onFloatTarget(event) {
  const payload = event?.payload || {};
  const root = document.documentElement;
  root.classList.toggle('stack-target', payload.on === true);
  root.classList.toggle('stack-target-full', payload.on === true && payload.full === true);
}

function onFloatDrag(event) {
  const payload = event?.payload || {};
  if (payload.label !== floatLabel()) return;
  $('dropOverlay')?.classList.toggle('on', payload.over === true);
}

function onFloatOpen(event) {
  const payload = event?.payload || {};
  if (payload.label !== floatLabel()) return;
  if (payload.file) showInFloat(payload.file);
  else toast(`${t('openFail')}: ${payload.error ?? ''}`);
}

function listenFloatEvents() {
  const handlers = {
    'quorvale://float-add': onFloatAdd,
    'quorvale://float-focus': onFloatFocus,
    'quorvale://file-changed': onFileChanged,
    'quorvale://float-target': onFloatTarget,
    'quorvale://float-drag': onFloatDrag,
    'quorvale://float-open': onFloatOpen,
  };
  for (const [name, handler] of Object.entries(handlers)) {
    Promise.resolve(listen(name, handler)).catch((error) => console.warn(name, error));
  }
}

function setPinned(button, pinned) {
  button.setAttribute('aria-pressed', pinned ? 'true' : 'false');
  button.dataset.iconLabel = pinned ? 'pinOff' : 'pinOn';
  const label = t(button.dataset.iconLabel);
  button.setAttribute('aria-label', label);
  button.title = label;
}

function bindPin() {
  const button = $('btnPin');
  if (!button) return;
  setPinned(button, false);
  button.addEventListener('click', async () => {
    const next = button.getAttribute('aria-pressed') !== 'true';
    if (!isNative) {
      setPinned(button, next);
      return;
    }
    try {
      await stackInvoke('set_float_on_top', { onTop: next });
      setPinned(button, next);
    } catch (error) {
      console.error(error);
    }
  });
}

function bindToMain() {
  $('btnToMain')?.addEventListener('click', async () => {
    const front = stack.layers[0];
    if (!front || !isNative) return;
    try {
      await stackInvoke('float_to_main', { document: stackDocument(front) });
      stackClose(front.id);
    } catch (error) {
      toast(`${t('openFail')}: ${errorText(error)}`);
    }
  });
}

function bindReadingSwitcher() {
  $('floatReading')?.addEventListener('click', (event) => {
    const button = event.target.closest?.('[data-reading]');
    if (!button || !AUX) return;
    const next = readingTheme(button.dataset.reading);
    if (next === app.reading) return;
    // applyTheme keeps the block at the top in place through the switch.
    app.reading = next;
    applyTheme();
    drawDiagrams();
  });
}

function showFloatUi() {
  for (const el of document.querySelectorAll('.float-only')) el.hidden = false;
  $('typeControls')?.classList.add('folded');
  const hint = document.querySelector('#dropOverlay .drop-text');
  if (hint) {
    hint.dataset.i18n = 'floatDropHint';
    hint.textContent = t('floatDropHint');
  }
}

export function floatStart() {
  showFloatUi();
  bindPin();
  bindToMain();
  bindStackMenu();
  bindReadingSwitcher();
  stackInit();
  $('stackClose')?.addEventListener('click', () => {
    const front = stack.layers[0];
    if (front) stackClose(front.id);
  });
  if (hasEvents) listenFloatEvents();
  if (isNative) {
    const ready = () => stackInvoke('float_ready').catch(() => {});
    // The shell hands over held layers and brings the window forward once
    // the page is ready: after the frame that shows the document, or at once
    // while the view is hidden, since a hidden view draws no frames.
    if (document.visibilityState === 'hidden') ready();
    else requestAnimationFrame(() => requestAnimationFrame(ready));
  }
}
