// Drawing the shelf: the wide column (or the narrow window's drawer), the
// rail of a closed column, folders and rows; and its wiring at start-up.
import { $ } from '../core/dom.js';
import { t } from '../i18n/i18n.js';
import { icon } from '../icons/icons.js';
import { activeDoc } from './state.js';
import { samePath } from './recent.js';
import {
  shelf, shelfEnabled, shelfCount, setShelfView, loadShelf, setShelfOpen, addShelfFiles, newShelfFolder,
  openShelfFile, toggleFolder, editFolderName, finishFolderName, removeShelfFolder, shelfRowTitle,
} from './shelf.js';
import {
  openShelfMenu, openShelfAreaMenu, startShelfPress, shelfDrag, bindShelfMenu,
} from './shelf-menu.js';

function iconButton(className, iconName, labelKey, onClick) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = className;
  btn.innerHTML = icon(iconName);
  btn.title = t(labelKey);
  btn.setAttribute('aria-label', t(labelKey));
  btn.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick(event, btn);
  });
  return btn;
}

function drawRow(path) {
  const row = document.createElement('div');
  row.className = 'shelf-row';
  row.tabIndex = 0;
  row.setAttribute('role', 'button');
  row.title = path;
  row.dataset.path = path;
  row.classList.toggle('missing', shelf.missing.has(path));
  const glyph = document.createElement('span');
  glyph.className = 'shelf-glyph';
  glyph.setAttribute('aria-hidden', 'true');
  const title = document.createElement('span');
  title.className = 'shelf-row-title';
  title.textContent = shelfRowTitle(path);
  row.append(glyph, title);
  row.append(iconButton('shelf-btn shelf-float', 'float', 'tabFloat', () => openShelfFile(path, true)));
  row.append(iconButton('shelf-btn shelf-more', 'more', 'shelfMore', (_event, btn) => {
    const box = btn.getBoundingClientRect();
    openShelfMenu(path, box.left, box.bottom + 4);
  }));
  row.addEventListener('click', () => {
    if (!shelfDrag.swallow) openShelfFile(path, false);
  });
  row.addEventListener('keydown', (event) => {
    if (event.target === row && event.key === 'Enter') {
      event.preventDefault();
      openShelfFile(path, false);
    }
  });
  row.addEventListener('pointerdown', (event) => startShelfPress(event, row, path));
  row.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    event.stopPropagation();
    openShelfMenu(path, event.clientX, event.clientY);
  });
  return row;
}

function nameField(folder) {
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'shelf-name-field';
  field.maxLength = 60;
  field.value = folder.name;
  field.placeholder = t('shelfNewName');
  field.spellcheck = false;
  let settled = false;
  const settle = (keep) => {
    if (settled) return;
    settled = true;
    finishFolderName(folder.id, keep ? field.value : '');
  };
  for (const type of ['click', 'dblclick', 'pointerdown', 'contextmenu']) {
    field.addEventListener(type, (event) => event.stopPropagation());
  }
  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter') { event.preventDefault(); settle(true); }
    if (event.key === 'Escape') { event.preventDefault(); settle(false); }
  });
  field.addEventListener('blur', () => settle(true));
  requestAnimationFrame(() => {
    if (!field.isConnected) return;
    field.focus();
    field.select();
  });
  return field;
}

function drawFolder(folder) {
  const box = document.createElement('div');
  box.className = 'shelf-folder';
  box.classList.toggle('shut', folder.shut);
  box.dataset.folder = folder.id;
  const head = document.createElement('div');
  head.className = 'shelf-folder-head';
  head.tabIndex = 0;
  head.setAttribute('role', 'button');
  head.setAttribute('aria-expanded', String(!folder.shut));
  const glyph = document.createElement('span');
  glyph.className = 'shelf-folder-icon';
  glyph.innerHTML = icon('folder');
  let name;
  if (shelf.editing === folder.id) {
    name = nameField(folder);
  } else {
    name = document.createElement('span');
    name.className = 'shelf-folder-name';
    name.textContent = folder.name || t('shelfNewName');
  }
  const count = document.createElement('span');
  count.className = 'shelf-folder-count';
  count.textContent = String(folder.files.length);
  const spacer = document.createElement('span');
  spacer.className = 'shelf-spacer';
  const chevron = document.createElement('span');
  chevron.className = 'shelf-chevron';
  chevron.innerHTML = icon('chevron');
  head.append(glyph, name, count, spacer, chevron,
    iconButton('shelf-btn shelf-rename', 'edit', 'shelfRename', () => editFolderName(folder.id)),
    iconButton('shelf-btn shelf-delete', 'close', 'shelfRemoveFolder', () => removeShelfFolder(folder.id)));
  head.addEventListener('click', () => toggleFolder(folder.id));
  head.addEventListener('dblclick', () => editFolderName(folder.id));
  head.addEventListener('keydown', (event) => {
    if (event.target !== head || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    toggleFolder(folder.id);
  });
  head.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    event.stopPropagation();
    openShelfAreaMenu(event.clientX, event.clientY, folder);
  });
  const rows = document.createElement('div');
  rows.className = 'shelf-folder-rows';
  if (!folder.files.length) {
    const note = document.createElement('div');
    note.className = 'shelf-note';
    note.textContent = t('shelfFolderEmpty');
    rows.append(note);
  } else {
    rows.append(...folder.files.map(drawRow));
  }
  box.append(head, rows);
  return box;
}

function drawRail() {
  const rail = $('shelfMini');
  if (!rail) return;
  const buttons = shelf.folders.map((folder) => {
    const label = folder.name || t('shelfNewName');
    const btn = iconButton('icon-btn shelf-mini-btn', 'folder', 'shelfTitle', () => setShelfOpen(true));
    btn.title = label;
    btn.setAttribute('aria-label', label);
    return btn;
  });
  if (shelf.loose.length) buttons.push(iconButton('icon-btn shelf-mini-btn', 'note', 'shelfTitle', () => setShelfOpen(true)));
  rail.replaceChildren(...buttons);
}

function drawList() {
  const body = $('shelfBody');
  if (!body) return;
  if (!shelf.folders.length && !shelf.loose.length) {
    const note = document.createElement('p');
    note.className = 'shelf-empty';
    note.append(t('shelfEmpty'), document.createElement('br'));
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'shelf-empty-add';
    add.textContent = t('shelfAdd');
    add.addEventListener('click', () => addShelfFiles());
    note.append(add);
    body.replaceChildren(note);
    return;
  }
  const loose = document.createElement('div');
  loose.className = 'shelf-loose';
  loose.append(...shelf.loose.map(drawRow));
  body.replaceChildren(...shelf.folders.map(drawFolder), loose);
}

export function shelfMarkActive() {
  const path = activeDoc()?.path || '';
  for (const row of document.querySelectorAll('#shelfBody .shelf-row')) {
    row.classList.toggle('active', !!path && samePath(row.dataset.path, path));
  }
}

export function renderShelf(instant = false) {
  const enabled = shelfEnabled();
  const area = $('mainArea');
  // A window without the shelf has no slide to hold back, and the forced
  // layout would only come before its first frame.
  const still = instant && enabled;
  if (still) area?.classList.add('no-slide');
  area?.classList.toggle('shelf-on', enabled);
  area?.classList.toggle('shelf-open', enabled && shelf.open);
  if (still && area) {
    void area.offsetWidth;
    area.classList.remove('no-slide');
  }
  document.body.classList.toggle('has-shelf', enabled);
  const column = $('shelf');
  if (!enabled || !column) return;
  column.hidden = false;
  column.setAttribute('aria-label', t('shelfTitle'));
  const toggle = $('btnShelfToggle');
  toggle?.setAttribute('aria-expanded', String(shelf.open));
  const count = shelfCount();
  const counter = $('shelfCount');
  if (counter) counter.textContent = count ? String(count) : '';
  drawRail();
  drawList();
  shelfMarkActive();
}
setShelfView(renderShelf);

export function initShelf() {
  loadShelf();
  renderShelf(true);
  if (!shelfEnabled()) return;
  const btnShelfM = $('btnShelfM');
  if (btnShelfM) btnShelfM.hidden = false;
  $('btnShelfToggle')?.addEventListener('click', () => setShelfOpen(!shelf.open));
  $('btnShelfAdd')?.addEventListener('click', () => addShelfFiles());
  $('btnShelfNew')?.addEventListener('click', () => newShelfFolder());
  $('shelfBody')?.addEventListener('contextmenu', (event) => {
    if (event.target.closest('.shelf-row, .shelf-folder-head')) return;
    event.preventDefault();
    openShelfAreaMenu(event.clientX, event.clientY);
  });
  bindShelfMenu();
}
