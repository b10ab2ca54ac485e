// The top bar, the More panel and drawers of narrow windows, and the window
// buttons and dragging the page draws itself (the windows have no title bar).
import { $, scrollBehavior } from '../core/dom.js';
import { AUX, isNative } from '../core/state.js';
import { currentWindow, hasWindow } from '../core/bridge.js';
import { emit } from '../core/events.js';
import { icon } from '../icons/icons.js';
import { t } from '../i18n/i18n.js';
import { applyLayout } from './theme.js';

const EXTRA_CONTROLS = ['typeControls', 'btnFocus', 'btnWide', 'btnPdf'];
const NOT_DRAG = 'button, a, input, select, textarea, label, [contenteditable], .menu, .type-controls, .toolbar-more, .brand-file';

// Each control that can fold into the More panel leaves a placeholder at home.
const placeholders = new Map();

function panel() {
  return $('toolbarMorePanel');
}

export function isMoreOpen() {
  const p = panel();
  return !!p && !p.hidden;
}

export function openMore() {
  const p = panel();
  if (!p) return;
  p.hidden = false;
  $('btnMore')?.setAttribute('aria-expanded', 'true');
}

// Answers whether the panel was open.
export function closeMore({ returnFocus = false } = {}) {
  const p = panel();
  const wasOpen = isMoreOpen();
  if (p) p.hidden = true;
  const btn = $('btnMore');
  btn?.setAttribute('aria-expanded', 'false');
  if (returnFocus && wasOpen && btn && !btn.hidden) btn.focus();
  return wasOpen;
}

export function syncToolbar() {
  const p = panel();
  if (!p) return;
  const width = window.innerWidth;
  for (const id of EXTRA_CONTROLS) {
    const el = $(id);
    if (!el) continue;
    if (!placeholders.has(id)) {
      const mark = document.createElement('span');
      mark.className = 'tb-placeholder';
      mark.hidden = true;
      el.before(mark);
      placeholders.set(id, mark);
    }
    const belongs = !AUX && (id === 'typeControls' ? width <= 899 : width <= 599);
    if (belongs) {
      if (el.parentElement !== p) p.append(el);
    } else if (el.parentElement === p) {
      placeholders.get(id).after(el);
    }
  }
  const btnMore = $('btnMore');
  if (btnMore) btnMore.hidden = p.children.length === 0;
  closeMore();
}

export function closeDrawers() {
  document.body.classList.remove('toc-drawer', 'shelf-drawer');
}

function toggleDrawer(which) {
  closeMore();
  const cls = which === 'toc' ? 'toc-drawer' : 'shelf-drawer';
  const other = which === 'toc' ? 'shelf-drawer' : 'toc-drawer';
  document.body.classList.remove(other);
  const opened = document.body.classList.toggle(cls);
  applyLayout();
  if (opened && which === 'shelf') emit('shelfOpened');
}

function bindMoreAndDrawers() {
  const btnMore = $('btnMore');
  btnMore?.addEventListener('click', (event) => {
    event.stopPropagation();
    closeDrawers();
    applyLayout();
    if (isMoreOpen()) closeMore();
    else openMore();
  });
  document.addEventListener('click', (event) => {
    if (!isMoreOpen()) return;
    if (panel().contains(event.target) || btnMore?.contains(event.target)) return;
    closeMore();
  });
  panel()?.addEventListener('click', (event) => {
    // Type controls stay open for repeated steps; the other buttons close it.
    if (event.target.closest('#btnFocus, #btnWide, #btnPdf')) setTimeout(() => closeMore(), 0);
  });
  $('btnToc')?.addEventListener('click', () => toggleDrawer('toc'));
  $('btnShelfM')?.addEventListener('click', () => toggleDrawer('shelf'));
  $('tocScrim')?.addEventListener('click', () => { closeDrawers(); applyLayout(); });
  $('tocPane')?.addEventListener('click', (event) => {
    if (event.target.closest('a') && window.innerWidth <= 899) { closeDrawers(); applyLayout(); }
  });
}

function setMaxIcon(maximized) {
  const btn = $('btnWinMax');
  if (!btn) return;
  const [name, label] = maximized ? ['winRestore', 'winRestore'] : ['winMax', 'winMaximize'];
  btn.dataset.icon = name;
  btn.dataset.iconLabel = label;
  btn.innerHTML = icon(name);
  btn.title = t(label);
  btn.setAttribute('aria-label', t(label));
}

function refreshMaxIcon(win) {
  Promise.resolve().then(() => win.isMaximized()).then((max) => setMaxIcon(!!max), () => {});
}

function ignore(fn) {
  try { Promise.resolve(fn()).catch(() => {}); } catch { /* the window may be going away */ }
}

export function ownChrome() {
  return isNative && hasWindow && (!AUX || AUX.role === 'float');
}

function bindWindowChrome() {
  if (!ownChrome()) return;
  const win = currentWindow();
  if (!win) return;
  const floating = !!AUX;
  document.documentElement.classList.add('own-chrome');
  $('winCtl').hidden = false;
  if (floating && $('floatTitle')) $('floatTitle').hidden = false;
  $('btnWinMin')?.addEventListener('click', () => ignore(() => win.minimize()));
  $('btnWinMax')?.addEventListener('click', () => ignore(() => win.toggleMaximize()));
  $('btnWinClose')?.addEventListener('click', () => ignore(() => win.close()));
  refreshMaxIcon(win);
  ignore(() => win.onResized(() => refreshMaxIcon(win)));
  const surfaces = [document.querySelector('.topbar')];
  if (floating) surfaces.push($('floatTitle'));
  for (const surface of surfaces) {
    surface?.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || event.target.closest(NOT_DRAG)) return;
      event.preventDefault();
      if (event.detail >= 2) {
        if (!floating) ignore(() => win.toggleMaximize());
        return;
      }
      ignore(() => win.startDragging());
    });
  }
}

function bindScrollButtons() {
  const wrap = () => $('readerWrap');
  $('btnScrollTop')?.addEventListener('click', () => wrap()?.scrollTo({ top: 0, behavior: scrollBehavior() }));
  $('btnScrollBottom')?.addEventListener('click', () => {
    const el = wrap();
    el?.scrollTo({ top: el.scrollHeight, behavior: scrollBehavior() });
  });
}

function onResize() {
  if (window.innerWidth > 899) closeDrawers();
  syncToolbar();
  applyLayout();
}

export function bindChrome() {
  syncToolbar();
  bindMoreAndDrawers();
  bindWindowChrome();
  bindScrollButtons();
}

export function bindResize() {
  window.addEventListener('resize', onResize);
}
