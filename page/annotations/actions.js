// The annotation actions that the Annotate menu, the export menu and
// Ctrl+Shift+H reach, and the two menus themselves.
import { $, scrollBehavior } from '../core/dom.js';
import { app } from '../core/state.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { copyText } from '../render/code.js';
import { activeDoc } from '../docs/state.js';
import { annoStore, annoKey } from './store.js';
import { setAnnoColor } from './swatches.js';
import { selState, proseSelection, hideSelBar } from './selbar.js';
import { addAnnotation, clearAnnotations } from './marks.js';
import { annotationsMarkdown, copyAnnotationEdits } from './export.js';

const DISARM_MS = 3000;
const PANE_REVEAL_MS = 260;
const clearArm = { timer: null };
// The selection present when the Annotate menu opened: hiding the toolbar
// forgets its copy, but the menu's items still act on it.
const menuSel = { range: null };

function liveOrSaved(fallback) {
  const live = proseSelection();
  if (live) return live;
  const saved = selState.range || fallback;
  return saved && !saved.collapsed ? saved : null;
}

// From the outline's current heading (else the first) to the next heading of
// the same or a higher level, or the footnotes.
export function sectionRange() {
  const prose = $('prose');
  const range = document.createRange();
  if (!prose) return range;
  const heading = (app.currentHeadingEl && prose.contains(app.currentHeadingEl) ? app.currentHeadingEl : null)
    || prose.querySelector('h1, h2, h3, h4, h5, h6');
  if (!heading) {
    range.selectNodeContents(prose);
    return range;
  }
  let first = heading;
  while (first.parentElement !== prose) first = first.parentElement;
  const level = Number(heading.tagName[1]);
  const ends = (block) => {
    if (block.classList.contains('footnotes')) return true;
    const h = /^H[1-6]$/.test(block.tagName) ? block : block.querySelector(':scope > h1, :scope > h2, :scope > h3, :scope > h4, :scope > h5, :scope > h6');
    return !!h && Number(h.tagName[1]) <= level;
  };
  let last = first;
  for (let next = first.nextElementSibling; next && !ends(next); next = next.nextElementSibling) last = next;
  range.setStartBefore(first);
  range.setEndAfter(last);
  return range;
}

function showPane() {
  if (window.innerWidth <= 899) {
    if (!document.body.classList.contains('toc-drawer')) $('btnToc')?.click();
  } else if (app.tocCollapsed) {
    $('btnTocExpand')?.click();
  }
  setTimeout(() => {
    const pane = $('annoPane');
    const toc = $('tocPane');
    if (!pane || !toc) return;
    const top = pane.getBoundingClientRect().top - toc.getBoundingClientRect().top + toc.scrollTop;
    toc.scrollTo({ top, behavior: scrollBehavior() });
    pane.classList.remove('flash');
    void pane.offsetWidth;
    pane.classList.add('flash');
  }, PANE_REVEAL_MS);
}

const NEEDS_SELECTION = new Set(['highlight', 'note', 'capture']);
const NEEDS_HIGHLIGHTS = new Set(['list', 'export', 'edits']);

// `saved`: the selection the Annotate menu kept when it opened.
export function runAnnoAction(action, saved = null) {
  if (NEEDS_SELECTION.has(action)) {
    const range = liveOrSaved(saved);
    if (!range) {
      toast(t('annoNeedSel'));
      return;
    }
    if (action === 'capture') {
      emit('cardAsked', { range });
      return;
    }
    hideSelBar();
    addAnnotation(range, action === 'note');
    return;
  }
  if (NEEDS_HIGHLIGHTS.has(action) && !annoStore.list(annoKey()).length) {
    toast(t('annoNone'));
    return;
  }
  if (action === 'section') emit('cardAsked', { range: sectionRange() });
  else if (action === 'clear') clearAnnotations();
  else if (action === 'list') showPane();
  else if (action === 'export') copyText(annotationsMarkdown(), 'annoExported');
  else if (action === 'edits') copyAnnotationEdits();
}

// ---- the clear item's armed second click ----

export function disarmClear() {
  clearTimeout(clearArm.timer);
  clearArm.timer = null;
  const item = document.querySelector('#annoMenuPanel [data-anno-action="clear"]');
  if (!item) return;
  item.classList.remove('armed');
  const label = item.querySelector('[data-i18n]');
  if (label) {
    label.dataset.i18n = 'annoClearAll';
    label.textContent = t('annoClearAll');
  }
}

function clickClear(item) {
  if (item.classList.contains('armed')) {
    disarmClear();
    closeAnnoMenu();
    runAnnoAction('clear');
    return;
  }
  if (!annoStore.list(annoKey()).length) {
    toast(t('annoNone'));
    return;
  }
  item.classList.add('armed');
  const label = item.querySelector('[data-i18n]');
  if (label) {
    label.dataset.i18n = 'annoClearConfirm';
    label.textContent = t('annoClearConfirm');
  }
  clearTimeout(clearArm.timer);
  clearArm.timer = setTimeout(disarmClear, DISARM_MS);
}

// ---- the Annotate menu ----

export function closeAnnoMenu() {
  const menu = $('annoMenu');
  if (!menu) return;
  menuSel.range = null;
  menu.classList.remove('open');
  $('btnAnnoMain')?.setAttribute('aria-expanded', 'false');
}

function toggleAnnoMenu(event) {
  event.stopPropagation();
  const range = proseSelection();
  if (range) selState.range = range.cloneRange();
  menuSel.range = range ? range.cloneRange() : null;
  closeExportMenu();
  const menu = $('annoMenu');
  const open = menu.classList.toggle('open');
  $('btnAnnoMain').setAttribute('aria-expanded', String(open));
}

function onAnnoPanelClick(event) {
  event.stopPropagation();
  const swatch = event.target.closest('.swatch');
  if (swatch) {
    setAnnoColor(swatch.dataset.color);
    return;
  }
  const item = event.target.closest('[data-anno-action]');
  if (!item) return;
  if (item.dataset.annoAction === 'clear') {
    clickClear(item);
    return;
  }
  const saved = menuSel.range;
  closeAnnoMenu();
  runAnnoAction(item.dataset.annoAction, saved);
}

// ---- the export menu of the list ----

const MENU_WIDTH = 244;

export function closeExportMenu() {
  const menu = $('annoExportMenu');
  if (!menu) return;
  menu.classList.remove('open');
  $('btnAnnoExport')?.setAttribute('aria-expanded', 'false');
}

function onExportButton(event) {
  event.stopPropagation();
  if (activeDoc()?.ephemeral) {
    runAnnoAction('export');
    return;
  }
  const menu = $('annoExportMenu');
  const button = $('btnAnnoExport');
  if (menu.classList.contains('open')) {
    closeExportMenu();
    return;
  }
  closeAnnoMenu();
  const r = button.getBoundingClientRect();
  const flip = r.left + MENU_WIDTH > innerWidth;
  menu.classList.toggle('flip', flip);
  menu.style.top = `${r.bottom + 6}px`;
  menu.style.left = `${flip ? r.right : r.left}px`;
  menu.classList.add('open');
  button.setAttribute('aria-expanded', 'true');
}

function onExportItem(event) {
  event.stopPropagation();
  const item = event.target.closest('[data-anno-action]');
  if (!item) return;
  closeExportMenu();
  runAnnoAction(item.dataset.annoAction);
}

export function bindAnnoMenus() {
  const panel = $('annoMenuPanel');
  // The reader's selection survives a press on the panel.
  panel?.addEventListener('pointerdown', (event) => event.preventDefault());
  panel?.addEventListener('mousedown', (event) => event.preventDefault());
  panel?.addEventListener('click', onAnnoPanelClick);
  $('btnAnnoMain')?.addEventListener('click', toggleAnnoMenu);
  $('btnAnnoExport')?.addEventListener('click', onExportButton);
  $('annoExportMenu')?.addEventListener('click', onExportItem);
  document.addEventListener('click', () => {
    closeAnnoMenu();
    closeExportMenu();
  });
  window.addEventListener('resize', closeExportMenu);
  $('tocPane')?.addEventListener('scroll', closeExportMenu);
}
