// The shelf's two context menus (a row's file menu, and the area menu of a
// folder or of the empty list) and the press-and-hold drag of a row.
import { $ } from '../core/dom.js';
import { revealItemInDir } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { icon } from '../icons/icons.js';
import { samePath } from './recent.js';
import {
  shelf, SHELF_MAX_FOLDERS, moveShelfFile, dropShelfFile, addShelfFiles, newShelfFolder, removeShelfFolder,
  openShelfFile, editFolderName, toggleFolder, shelfRowTitle,
} from './shelf.js';
import { showMenuAt, bindMenuPanel } from './ctxmenu.js';

const HOLD_MS = 320;
const SLOP_PX = 6;
const GHOST_DX = 10;
const GHOST_DY = 6;

// `swallow` is set for one turn of the event loop after a drag ends, so the
// click that follows the release does not open the row.
export const shelfDrag = { swallow: false };

export function closeShelfMenu() {
  const menu = $('shelfMenu');
  if (menu && !menu.hidden) menu.hidden = true;
}

// items: "-" for a divider, or {label, on, off, run}.
export function showShelfMenu(items, x, y) {
  const menu = $('shelfMenu');
  if (!menu) return;
  menu.replaceChildren(...items.map((item) => {
    if (item === '-') {
      const line = document.createElement('div');
      line.className = 'ctx-divider';
      line.setAttribute('role', 'separator');
      return line;
    }
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.setAttribute('role', 'menuitem');
    const label = document.createElement('span');
    label.textContent = item.label;
    btn.append(label);
    if (item.on) {
      btn.classList.add('current');
      btn.setAttribute('aria-checked', 'true');
      const mark = document.createElement('span');
      mark.className = 'ctx-check';
      mark.innerHTML = icon('check');
      btn.append(mark);
    }
    if (item.off) {
      btn.disabled = true;
      btn.classList.add('ctx-heading');
    }
    btn.addEventListener('click', () => {
      closeShelfMenu();
      item.run?.();
    });
    return btn;
  }));
  showMenuAt(menu, x, y);
}

function reveal(path) {
  Promise.resolve().then(() => revealItemInDir(path)).catch(() => toast(t('openFail')));
}

export function openShelfMenu(path, x, y) {
  const items = [];
  items.push({ label: t('tabFloat'), run: () => openShelfFile(path, true) }, '-');
  const holder = shelf.folders.find((f) => f.files.some((p) => samePath(p, path)));
  if (shelf.folders.length) {
    items.push({ label: t('shelfMoveHead'), off: true });
    for (const folder of shelf.folders) {
      const here = folder === holder;
      items.push({ label: folder.name || t('shelfNewName'), on: here, run: here ? null : () => moveShelfFile(path, folder.id) });
    }
  }
  if (holder) items.push({ label: t('shelfMoveOut'), run: () => moveShelfFile(path, null) });
  if (shelf.folders.length < SHELF_MAX_FOLDERS) {
    items.push({
      label: t('shelfMoveNew'),
      run: () => {
        const folder = newShelfFolder();
        if (folder) moveShelfFile(path, folder.id);
      },
    });
  }
  items.push('-',
    { label: t('tabReveal'), run: () => reveal(path) },
    { label: t('shelfRemove'), run: () => dropShelfFile(path) });
  showShelfMenu(items, x, y);
}

export function openShelfAreaMenu(x, y, folder) {
  const items = [{ label: t('shelfAdd'), run: () => addShelfFiles(folder ? folder.id : null) }];
  if (folder) {
    items.push(
      { label: t('shelfRename'), run: () => editFolderName(folder.id) },
      { label: t(folder.shut ? 'shelfUnfold' : 'shelfFold'), run: () => toggleFolder(folder.id) },
      '-',
      { label: t('shelfRemoveFolder'), run: () => removeShelfFolder(folder.id) },
    );
  } else {
    items.push({ label: t('shelfNew'), run: () => newShelfFolder() });
  }
  showShelfMenu(items, x, y);
}

// Where a lifted row would land: a folder's id, null for the loose list,
// undefined for nowhere.
function dropTargetAt(x, y) {
  const el = document.elementFromPoint(x, y);
  const box = el?.closest('#shelfBody .shelf-folder');
  if (box) return { el: box, folder: box.dataset.folder };
  const list = el?.closest('#shelfBody');
  return list ? { el: list, folder: null } : undefined;
}

export function startShelfPress(down, row, path) {
  if (down.button !== 0 || shelf.editing || down.target.closest('button')) return;
  const start = { x: down.clientX, y: down.clientY };
  let ghost = null;
  let target;
  const highlight = (next) => {
    if (target?.el !== next?.el) target?.el.classList.remove('drop-target');
    target = next;
    target?.el.classList.add('drop-target');
  };
  const place = (x, y) => {
    ghost.style.left = `${x + GHOST_DX}px`;
    ghost.style.top = `${y + GHOST_DY}px`;
  };
  const lift = () => {
    ghost = document.createElement('div');
    ghost.className = 'shelf-ghost';
    ghost.textContent = shelfRowTitle(path);
    document.body.append(ghost);
    place(start.x, start.y);
    row.classList.add('lifted');
    document.body.classList.add('shelf-grabbing');
    closeShelfMenu();
  };
  const timer = setTimeout(lift, HOLD_MS);
  // WebKit starts a text selection from a press on a row despite its
  // user-select, and stretches it over the page as the row is carried; a
  // later press on that selection then drags the text instead of clicking.
  const noSelection = (event) => event.preventDefault();
  document.addEventListener('selectstart', noSelection);
  const end = () => {
    clearTimeout(timer);
    document.removeEventListener('selectstart', noSelection);
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', release);
    window.removeEventListener('pointercancel', release);
    highlight(undefined);
    ghost?.remove();
    row.classList.remove('lifted');
    document.body.classList.remove('shelf-grabbing');
  };
  function move(event) {
    if (!ghost) {
      if (Math.hypot(event.clientX - start.x, event.clientY - start.y) > SLOP_PX) end();
      return;
    }
    place(event.clientX, event.clientY);
    highlight(dropTargetAt(event.clientX, event.clientY));
  }
  function release(event) {
    const lifted = !!ghost;
    const landing = lifted && event.type === 'pointerup' ? dropTargetAt(event.clientX, event.clientY) : target;
    end();
    if (!lifted) return;
    shelfDrag.swallow = true;
    setTimeout(() => { shelfDrag.swallow = false; }, 0);
    if (landing) moveShelfFile(path, landing.folder);
  }
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', release);
  window.addEventListener('pointercancel', release);
}

export function bindShelfMenu() {
  const menu = $('shelfMenu');
  if (menu) bindMenuPanel(menu, closeShelfMenu);
}
