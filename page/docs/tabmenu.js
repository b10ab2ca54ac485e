// The context menu of a tab: closing tabs in groups, renaming, floating
// readers, copying the path and showing the file in its folder.
import { $ } from '../core/dom.js';
import { AUX, isNative } from '../core/state.js';
import { revealItemInDir } from '../core/bridge.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { copyText } from '../render/code.js';
import { docs } from './state.js';
import { closeDoc, closeDocs } from './docs.js';
import { startRename } from './rename.js';
import { showMenuAt, bindMenuPanel } from './ctxmenu.js';
import { bindTabBarMenu } from './tabbar.js';

export const tabMenuState = { id: null, nameEl: null };

const MOBILE = /Android|iPhone|iPad/;

function tabNameEl(id) {
  for (const tab of document.querySelectorAll('#tabBar .tab')) {
    if (tab.dataset.id === id) return tab.querySelector('.tab-name');
  }
  return null;
}

function item(menu, action) {
  return menu.querySelector(`[data-tab-act="${action}"]`);
}

export function openTabMenu(id, x, y, nameEl) {
  const menu = $('tabMenu');
  const entry = docs.get(id);
  if (!menu || !entry) return;
  tabMenuState.id = id;
  tabMenuState.nameEl = nameEl || tabNameEl(id);
  const order = [...docs.keys()];
  const floats = !AUX;
  item(menu, 'others').disabled = order.length < 2;
  item(menu, 'right').disabled = order.indexOf(id) === order.length - 1;
  item(menu, 'rename').hidden = !!AUX;
  item(menu, 'float').hidden = !floats;
  item(menu, 'float-new').hidden = !floats || !isNative || MOBILE.test(navigator.userAgent);
  item(menu, 'path').hidden = !entry.path;
  item(menu, 'reveal').hidden = !entry.path || !isNative || !!AUX;
  showMenuAt(menu, x, y);
}

export function closeTabMenu() {
  const menu = $('tabMenu');
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  tabMenuState.id = null;
  tabMenuState.nameEl = null;
}

export function runTabAction(action) {
  const { id, nameEl } = tabMenuState;
  closeTabMenu();
  const entry = docs.get(id);
  if (!entry) return;
  const order = [...docs.keys()];
  switch (action) {
    case 'close': closeDoc(id); break;
    case 'others': closeDocs(order.filter((other) => other !== id), id); break;
    case 'right': closeDocs(order.slice(order.indexOf(id) + 1), id); break;
    case 'all': closeDocs(order, null); break;
    case 'rename': {
      const el = nameEl?.isConnected ? nameEl : tabNameEl(id);
      if (el) startRename(id, el);
      break;
    }
    case 'float': emit('floatAsked', { id }); break;
    case 'float-new': emit('floatAsked', { id, fresh: true }); break;
    case 'path': if (entry.path) copyText(entry.path, 'pathCopied'); break;
    case 'reveal':
      if (entry.path) Promise.resolve().then(() => revealItemInDir(entry.path)).catch(() => toast(t('openFail')));
      break;
    default: break;
  }
}

export function bindTabMenu() {
  const menu = $('tabMenu');
  if (!menu) return;
  menu.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-tab-act]');
    if (button && !button.disabled) runTabAction(button.dataset.tabAct);
  });
  bindMenuPanel(menu, closeTabMenu);
  bindTabBarMenu(openTabMenu);
  $('tabBar')?.addEventListener('scroll', closeTabMenu, { passive: true });
}
