// The row of tabs above the reader, redrawn whole from `docs` on each change.
import { $, prefersReduced } from '../core/dom.js';
import { AUX } from '../core/state.js';
import { hook } from '../core/hooks.js';
import { t } from '../i18n/i18n.js';
import { icon } from '../icons/icons.js';
import { docs, activeDocId, freshTabs } from './state.js';
import { activateDoc, closeDoc } from './docs.js';
import { syncWatch } from './live.js';
import { revealActiveTab } from './tabscroll.js';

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
    hook('startRename', id, name);
  });

  tab.append(
    name,
    button('tab-btn tab-float', 'float', t('floatView'), t('floatView'), () => hook('openFloat', id)),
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
    const fromKeys = event.button !== 2 || (event.clientX === 0 && event.clientY === 0);
    const box = tab.getBoundingClientRect();
    const x = fromKeys ? box.left : event.clientX;
    const y = fromKeys ? box.bottom + 4 : event.clientY;
    hook('openTabMenu', id, x, y);
  });
  tab.addEventListener('keydown', (event) => {
    if (event.target !== tab) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      activateDoc(id);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      closeDoc(id);
    } else if (event.key === 'F2') {
      event.preventDefault();
      hook('startRename', id, name);
    }
  });
  return tab;
}

export function renderTabBar() {
  const bar = $('tabBar');
  if (!bar) return;
  syncWatch();
  bar.classList.toggle('is-empty', docs.size === 0);
  // Replaced in one step, so the bar keeps its scroll offset across a redraw.
  bar.replaceChildren(...[...docs.values()].map(drawTab));
  if (!docs.size) return;
  bar.setAttribute('role', 'tablist');
  revealActiveTab(bar);
}
