// The shelf: Markdown files kept at hand in the main window, loose or in
// folders the reader names. Only paths and folder names are remembered;
// nothing on disk is touched.
import { AUX, isNative, storage, LS } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { applyLayout } from '../frame/theme.js';
import { closeDrawers } from '../frame/chrome.js';
import { upsertDoc, acceptNativeFiles } from './docs.js';
import { renderTabBar } from './tabbar.js';
import { rememberRecent, samePath, baseName } from './recent.js';

export const SHELF_MAX_FILES = 300;
export const SHELF_MAX_FOLDERS = 30;
const NAME_MAX = 60;

export const shelf = { open: false, folders: [], loose: [], missing: new Set(), editing: null };

// Drawing lives in shelf-view.js, which registers itself here.
const view = { render: () => {} };
export function setShelfView(render) {
  view.render = render;
}
// `instant`: the column takes its new width without sliding, so that a
// document rendered right after it is laid out at its final width.
export function renderShelf(instant = false) {
  view.render(instant);
}

export function shelfEnabled() {
  return isNative && !AUX && !/Android|iPhone|iPad/.test(navigator.userAgent);
}

export function shelfId() {
  const random = Math.random().toString(36).slice(2, 6);
  return `f${Date.now().toString(36)}${random}`;
}

export function loadShelf() {
  let stored;
  try {
    stored = JSON.parse(storage.getItem(LS.shelf) ?? '{}');
  } catch {
    return;
  }
  if (!stored || typeof stored !== 'object') return;
  const seen = [];
  const clean = (list) => (Array.isArray(list) ? list : []).filter((path) => {
    if (typeof path !== 'string' || !path || seen.some((other) => samePath(other, path))) return false;
    seen.push(path);
    return true;
  });
  shelf.open = !!stored.open;
  shelf.folders = (Array.isArray(stored.folders) ? stored.folders : [])
    .filter((f) => f && typeof f === 'object' && typeof f.id === 'string')
    .slice(0, SHELF_MAX_FOLDERS)
    .map((f) => ({
      id: f.id,
      name: f.name == null ? '' : String(f.name).slice(0, NAME_MAX),
      shut: !!f.shut,
      files: clean(f.files),
    }));
  shelf.loose = clean(stored.loose);
}

export function saveShelf() {
  const state = {
    open: shelf.open,
    loose: shelf.loose,
    folders: shelf.folders.map(({ id, name, shut, files }) => ({ id, name, shut, files })),
  };
  storage.setItem(LS.shelf, JSON.stringify(state));
}

function changed(instant = false) {
  saveShelf();
  renderShelf(instant);
}

// A row's title: the file name without a Markdown or text extension.
export function shelfRowTitle(path) {
  return baseName(path).replace(/\.(md|markdown|txt)$/i, '');
}

export function shelfCount() {
  return shelf.loose.length + shelf.folders.reduce((sum, f) => sum + f.files.length, 0);
}

export function shelfHas(path) {
  return shelf.loose.some((p) => samePath(p, path)) || shelf.folders.some((f) => f.files.some((p) => samePath(p, path)));
}

export function findFolder(id) {
  return shelf.folders.find((f) => f.id === id) || null;
}

function newPaths(paths) {
  const fresh = [];
  for (const path of Array.isArray(paths) ? paths : []) {
    if (typeof path !== 'string' || !path || fresh.includes(path)) continue;
    fresh.push(path);
  }
  return fresh.filter((path) => !shelfHas(path));
}

// A batch is taken whole or not at all.
export function shelfAddPaths(paths, folderId) {
  if (!shelfEnabled()) return 0;
  const fresh = newPaths(paths);
  if (!fresh.length || shelfCount() + fresh.length > SHELF_MAX_FILES) return 0;
  const folder = folderId ? findFolder(folderId) : null;
  if (folder) {
    folder.files.push(...fresh);
    folder.shut = false;
  } else {
    shelf.loose.push(...fresh);
  }
  for (const path of fresh) shelf.missing.delete(path);
  shelf.open = true;
  changed(true);
  return fresh.length;
}

export async function addShelfFiles(folderId) {
  let chosen;
  try {
    chosen = await invoke('pick_shelf_files');
  } catch {
    toast(t('openFail'));
    return;
  }
  if (!Array.isArray(chosen) || !chosen.length) return;
  const fresh = newPaths(chosen).length;
  if (shelfAddPaths(chosen, typeof folderId === 'string' ? folderId : null)) return;
  const full = shelfCount() >= SHELF_MAX_FILES || shelfCount() + fresh > SHELF_MAX_FILES;
  toast(t(full ? 'shelfFull' : 'shelfHave'));
}

export function newShelfFolder() {
  if (shelf.folders.length >= SHELF_MAX_FOLDERS) {
    toast(t('shelfFull'));
    return null;
  }
  const folder = { id: shelfId(), name: '', shut: false, files: [] };
  shelf.folders.push(folder);
  shelf.open = true;
  shelf.editing = folder.id;
  changed();
  const boxes = document.querySelectorAll('#shelfBody .shelf-folder');
  boxes[boxes.length - 1]?.scrollIntoView({ block: 'nearest' });
  return folder;
}

// Ends the editing of a folder's name: a blank value leaves an unnamed
// folder with the default name.
export function finishFolderName(id, value) {
  const folder = findFolder(id);
  if (folder) {
    const name = typeof value === 'string' ? value.trim().slice(0, NAME_MAX) : '';
    if (name) folder.name = name;
    else if (!folder.name) folder.name = t('shelfNewName');
  }
  if (shelf.editing === id) shelf.editing = null;
  changed();
}

export function editFolderName(id) {
  if (!findFolder(id)) return;
  shelf.editing = id;
  renderShelf();
}

export function toggleFolder(id) {
  const folder = findFolder(id);
  if (!folder) return;
  folder.shut = !folder.shut;
  changed();
}

export function removeShelfFolder(id) {
  const at = shelf.folders.findIndex((f) => f.id === id);
  if (at < 0) return;
  const [folder] = shelf.folders.splice(at, 1);
  shelf.loose.unshift(...folder.files);
  if (shelf.editing === id) shelf.editing = null;
  changed();
}

function takeOut(path) {
  shelf.loose = shelf.loose.filter((p) => !samePath(p, path));
  for (const folder of shelf.folders) folder.files = folder.files.filter((p) => !samePath(p, path));
}

export function moveShelfFile(path, target) {
  takeOut(path);
  const folder = target ? findFolder(target) : null;
  if (folder) {
    folder.files.push(path);
    folder.shut = false;
  } else {
    shelf.loose.push(path);
  }
  changed();
}

export function dropShelfFile(path) {
  takeOut(path);
  shelf.missing.delete(path);
  changed();
}

export function setShelfOpen(open) {
  shelf.open = !!open;
  changed();
}

let shelfOpening = false;

export async function openShelfFile(path, floating) {
  if (shelfOpening) return;
  shelfOpening = true;
  try {
    const file = await invoke('open_recent_file', { path });
    if (shelf.missing.delete(path)) renderShelf();
    if (floating) {
      const id = upsertDoc(file?.name || 'document.md', file?.content || '', null, file?.path || path);
      rememberRecent(file);
      renderTabBar();
      applyLayout();
      emit('floatAsked', { id });
    } else {
      acceptNativeFiles({ files: [file], errors: [] });
      closeDrawers();
      applyLayout();
    }
  } catch {
    toast(t('recentMissing'));
    shelf.missing.add(path);
    renderShelf();
  } finally {
    shelfOpening = false;
  }
}
