// Theme, tone, body font, text size and the wide layout, applied as root
// attributes and custom properties that every style rule reads.
import { $, prefersReduced } from '../core/dom.js';
import { AUX, app, storage, LS, SIZE_STEPS, resolveTheme as resolvePref, systemTheme, onSystemThemeChange } from '../core/state.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { icon } from '../icons/icons.js';
import { syncWindowEdge } from './edge.js';
import { updaterUI } from './updater.js';
import { holdPalettes, passPalettes, releasePalettes } from './palette.js';

export { SIZE_STEPS };

// Reading themes with both a light and a dark look keep the theme button.
const DAY_NIGHT_READINGS = ['default', 'grid', 'screenplay'];

export function resolveTheme() {
  return resolvePref(app.themePref);
}

export function isNarrow() {
  return window.innerWidth <= 899;
}

function setIconButton(btn, name, labelKey) {
  if (!btn) return;
  btn.dataset.icon = name;
  btn.dataset.iconLabel = labelKey;
  btn.innerHTML = icon(name);
  btn.title = t(labelKey);
  btn.setAttribute('aria-label', t(labelKey));
}

export function applyTheme() {
  for (const btn of document.querySelectorAll('#floatReading [data-reading]')) {
    btn.setAttribute('aria-pressed', String(btn.dataset.reading === app.reading));
  }
  const root = document.documentElement;
  const { theme, tone, reading } = root.dataset;
  if (theme !== app.theme || tone !== app.tone || reading !== app.reading) emit('lookChanging');
  // Only the palette changes: long texts take it a few blocks at a time.
  // Fixed palettes set their text's colour apart from the palette's.
  const paletteOnly = reading === app.reading && (theme !== app.theme || tone !== app.tone)
    && DAY_NIGHT_READINGS.includes(app.reading);
  if (paletteOnly) holdPalettes();
  else if (reading !== app.reading) releasePalettes();
  root.dataset.theme = app.theme;
  root.dataset.tone = app.tone;
  root.dataset.reading = app.reading;
  if (paletteOnly) passPalettes();
  const themeBtn = $('btnTheme');
  if (themeBtn) themeBtn.hidden = !DAY_NIGHT_READINGS.includes(app.reading);
  const classic = app.reading === 'default';
  if ($('btnFont')) $('btnFont').hidden = !classic;
  if ($('fontPreferenceField')) $('fontPreferenceField').hidden = !classic;
  emit('lookApplied');
  updaterUI?.refresh();
  if (app.theme === 'dark') setIconButton(themeBtn, 'sun', 'themeLight');
  else setIconButton(themeBtn, 'moon', 'themeDark');
  syncWindowEdge();
}

// The faces the reading theme sets its text in, asked for ahead of the text.
// A face first asked for by the style pass of a document's first part held
// that pass for over a second (and the face then never showed): asked for
// here, it is fetched during the start-up step's wait.
const FACE_STACKS = ['--font-body', '--font-subhead', '--font-mono'];
const FACE_WEIGHTS = [400, 700];

export function preloadReadingFaces() {
  const style = getComputedStyle(document.documentElement);
  loadFaces(FACE_STACKS.map((name) => style.getPropertyValue(name).trim()));
}

function loadFaces(stacks) {
  if (!document.fonts?.load) return;
  for (const stack of new Set(stacks.filter(Boolean))) {
    for (const weight of FACE_WEIGHTS) document.fonts.load(`${weight} 16px ${stack}`).catch(() => {});
  }
}

// The faces of every other reading theme, asked for once a text is shown. A
// face first asked for by the style pass of a switch held that pass for about
// a second on a long text, and its arrival laid the whole text out again.
const THEME_ROOT = /^:root\[data-reading="[^"]+"\]$/;
let everyFaceAsked = false;

export function preloadEveryReadingFace() {
  if (everyFaceAsked) return;
  everyFaceAsked = true;
  const stacks = [];
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule.cssRules) walk(rule.cssRules);
      if (!THEME_ROOT.test(rule.selectorText ?? '')) continue;
      // A stack made of another property is asked for under that one.
      for (const name of FACE_STACKS) stacks.push(rule.style.getPropertyValue(name).trim().replace(/^.*var\(.*$/, ''));
    }
  };
  for (const sheet of document.styleSheets) {
    try { walk(sheet.cssRules); } catch { /* a sheet not readable here sets no face */ }
  }
  loadFaces(stacks);
}

export function applyType() {
  app.font = app.font === 'serif' ? 'serif' : 'sans';
  const root = document.documentElement;
  root.dataset.font = app.font;
  root.style.setProperty('--prose-size', `${app.size}px`);
  emit('lookApplied');
  if ($('sizeValue')) $('sizeValue').textContent = String(app.size);
  const btn = $('btnFont');
  if (btn) {
    const label = t(app.font === 'serif' ? 'fontSans' : 'fontSerif');
    btn.textContent = label;
    btn.title = t('fontSwitch') + label;
    btn.setAttribute('aria-label', t('fontSwitch') + label);
    btn.setAttribute('aria-pressed', 'false');
  }
}

export function applyLayout() {
  const wide = !!app.wide;
  document.body.classList.toggle('is-wide', wide);
  const wideBtn = $('btnWide');
  if (wideBtn) {
    wideBtn.classList.toggle('active-toggle', wide);
    wideBtn.setAttribute('aria-pressed', String(wide));
  }
  $('mainArea')?.classList.toggle('toc-collapsed', !!app.tocCollapsed);
  const narrow = isNarrow();
  const visible = narrow ? document.body.classList.contains('toc-drawer') : !app.tocCollapsed;
  const edge = $('tocEdge');
  if (edge) edge.setAttribute('aria-hidden', String(!(!narrow && app.tocCollapsed)));
  const toc = $('tocPane');
  if (toc) {
    toc.setAttribute('aria-hidden', String(!visible));
    toc.inert = !visible;
  }
  $('btnToc')?.setAttribute('aria-expanded', String(visible));
}

export function stepSize(direction) {
  let index = SIZE_STEPS.indexOf(app.size);
  if (index < 0) index = 1;
  index = Math.max(0, Math.min(SIZE_STEPS.length - 1, index + direction));
  app.size = SIZE_STEPS[index];
  storage.setItem(LS.size, String(app.size));
  applyType();
}

export function toggleFont() {
  if (app.reading !== 'default') return;
  app.font = app.font === 'serif' ? 'sans' : 'serif';
  storage.setItem(LS.font, app.font);
  applyType();
}

export function toggleWide() {
  app.wide = !app.wide;
  storage.setItem(LS.wide, app.wide ? '1' : '0');
  applyLayout();
}

function swapTheme() {
  app.themePref = app.theme === 'light' ? 'dark' : 'light';
  storage.setItem(LS.theme, app.themePref);
  app.theme = app.themePref;
  applyTheme();
  emit('themeSwitched');
}

// The new theme washes outward from the button where the engine can do it.
export function switchTheme() {
  const btn = $('btnTheme');
  if (typeof document.startViewTransition !== 'function' || prefersReduced() || !btn) {
    swapTheme();
    return;
  }
  const box = btn.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const r = Math.hypot(Math.max(x, window.innerWidth - x), Math.max(y, window.innerHeight - y));
  const root = document.documentElement.style;
  root.setProperty('--vt-x', `${x}px`);
  root.setProperty('--vt-y', `${y}px`);
  root.setProperty('--vt-r', `${r}px`);
  const wash = document.startViewTransition(swapTheme);
  washing.now = wash;
  wash.finished.finally(() => {
    if (washing.now === wash) washing.now = null;
  });
}

// While the wash plays, the engine sends every press to the root element, in
// front of which the wash is drawn. The page under it already wears the new
// theme, so a press ends the wash at once and its click goes on to what lies
// under the pointer.
const washing = { now: null, pressed: false };

function onWashPress(event) {
  if (!washing.now || event.target !== document.documentElement) return;
  washing.now.skipTransition();
  washing.now = null;
  washing.pressed = true;
}

function onWashClick(event) {
  if (!washing.pressed) return;
  washing.pressed = false;
  if (event.target !== document.documentElement) return;
  const under = document.elementFromPoint(event.clientX, event.clientY);
  if (!under || under === document.documentElement) return;
  event.stopImmediatePropagation();
  under.dispatchEvent(new MouseEvent('click', event));
}

addEventListener('pointerdown', onWashPress, true);
addEventListener('click', onWashClick, true);

// The page follows the system scheme only in the window that owns the
// settings, and only while the choice is "system".
export function followSystemTheme() {
  if (AUX) return;
  onSystemThemeChange(() => {
    if (app.themePref !== 'system') return;
    app.theme = systemTheme();
    applyTheme();
    emit('themeSwitched');
  });
}
