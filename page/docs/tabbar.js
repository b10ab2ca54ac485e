// The row of tabs above the reader, redrawn whole from `docs` on each change.
import { $, prefersReduced } from '../core/dom.js';
import { AUX } from '../core/state.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { icon } from '../icons/icons.js';
import { docs, activeDocId, freshTabs, tabRename } from './state.js';
import { activateDoc, closeDoc } from './docs.js';
import { syncWatch } from './live.js';
import { revealActiveTab } from './tabscroll.js';
import { startRename } from './rename.js';

function button(className, iconName, title, label, onClick) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = className;
  btn.innerHTML = icon(iconName);
  btn.title = title;
  btn.setAttribute('aria-label', label);
  btn.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return btn;
}

// The tab menu raised from the keyboard hangs from the tab's left edge.
function openMenuBelow(tab) {
  const box = tab.getBoundingClientRect();
  keyMenu.open?.(tab.dataset.id, box.left, box.bottom + 4);
}

const menuKey = (event) => event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);

// Some engines raise a keyboard context menu at the focused tab's
// bottom-left pixel, which its rounded corner leaves to the bar: a context
// menu right after the menu key opens for the focused tab wherever it lands.
// `open` is the tab menu's opener, handed over when the menu binds.
const keyMenu = { armed: false, open: null };

export function bindTabBarMenu(openMenu) {
  keyMenu.open = openMenu;
  const bar = $('tabBar');
  if (!bar) return;
  bar.addEventListener('keydown', (event) => {
    keyMenu.armed = menuKey(event);
  }, true);
  bar.addEventListener('pointerdown', () => {
    keyMenu.armed = false;
  }, true);
  bar.addEventListener('contextmenu', (event) => {
    const armed = keyMenu.armed;
    keyMenu.armed = false;
    const focused = document.activeElement?.closest?.('#tabBar .tab');
    if (!armed || !focused) return;
    event.preventDefault();
    openMenuBelow(focused);
  });
}

function drawTab(entry) {
  const id = entry.id;
  const active = id === activeDocId;
  const tab = document.createElement('div');
  tab.className = 'tab';
  tab.classList.toggle('active', active);
  tab.classList.toggle('missing', !!entry.missing);
  if (freshTabs.has(id) && !prefersReduced()) tab.classList.add('enter');
  freshTabs.delete(id);
  tab.setAttribute('role', 'tab');
  tab.setAttribute('aria-selected', String(active));
  tab.tabIndex = active ? 0 : -1;
  tab.dataset.id = id;

  const name = document.createElement('span');
  name.className = 'tab-name';
  name.textContent = entry.name;
  const tip = [entry.path || entry.name];
  if (entry.missing) tip.push(t('fileMissing'));
  if (!AUX) tip.push(t('renameHint'));
  name.title = tip.join('\n');
  name.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    startRename(id, name);
  });

  // A rename under way keeps its field (and what was typed) in the new tab.
  const renaming = tabRename.id === id && tabRename.field;
  tab.append(
    renaming || name,
    button('tab-btn tab-float', 'float', t('floatView'), t('floatView'), () => emit('floatAsked', { id })),
    button('tab-btn tab-close', 'close', `${t('tabClose')} (Ctrl+W)`, t('tabClose'), () => closeDoc(id)),
  );

  tab.addEventListener('click', () => {
    if (id !== activeDocId) activateDoc(id);
  });
  // The middle button would otherwise start the browser's auto-scroll.
  tab.addEventListener('mousedown', (event) => {
    if (event.button === 1) event.preventDefault();
  });
  tab.addEventListener('auxclick', (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    closeDoc(id);
  });
  tab.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    event.stopPropagation();
    const fromKeys = event.button !== 2 || (event.clientX === 0 && event.clientY === 0);
    if (fromKeys) openMenuBelow(tab);
    else keyMenu.open?.(id, event.clientX, event.clientY);
  });
  tab.addEventListener('keydown', (event) => {
    if (event.target !== tab) return;
    if (menuKey(event)) {
      event.preventDefault();
      openMenuBelow(tab);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      activateDoc(id);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      closeDoc(id);
    } else if (event.key === 'F2') {
      event.preventDefault();
      startRename(id, name);
    }
  });
  return tab;
}

export function renderTabBar() {
  const bar = $('tabBar');
  if (!bar) return;
  syncWatch();
  bar.classList.toggle('is-empty', docs.size === 0);
  const field = tabRename.field;
  const focused = !!field && document.activeElement === field;
  const caret = focused ? [field.selectionStart, field.selectionEnd, field.selectionDirection] : null;
  tabRename.moving = true;
  try {
    // Replaced in one step, so the bar keeps its scroll offset across a redraw.
    bar.replaceChildren(...[...docs.values()].map(drawTab));
    if (field && !field.isConnected) Object.assign(tabRename, { id: null, field: null });
    else if (focused) {
      field.focus({ preventScroll: true });
      field.setSelectionRange(...caret);
    }
  } finally {
    tabRename.moving = false;
  }
  if (!docs.size) return;
  bar.setAttribute('role', 'tablist');
  revealActiveTab(bar);
}
