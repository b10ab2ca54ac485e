// The recent list: up to eight files the reader opened from disk, newest
// first, shown as tiles on the start page and reopened with one click.
import { $, prefersReduced } from '../core/dom.js';
import { AUX, app, isNative, storage, LS } from '../core/state.js';
import { invoke } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { icon } from '../icons/icons.js';
import { sameFile } from './state.js';
import { acceptNativeFiles } from './docs.js';

export const RECENT_MAX = 8;
const TITLE_LINES = 200;
const TITLE_MAX = 120;
const DAY_MS = 86400000;

// Linux file names are case-sensitive: two paths are the same file only
// when their texts are equal.
export function samePath(a, b) {
  return sameFile(String(a ?? ''), String(b ?? ''));
}

export function baseName(path) {
  const parts = String(path ?? '').split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path ?? '');
}

export function readRecent() {
  let stored;
  try {
    stored = JSON.parse(storage.getItem(LS.recent) || '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((item) => item && typeof item === 'object' && typeof item.path === 'string' && item.path)
    .map((item) => ({
      path: item.path,
      name: typeof item.name === 'string' && item.name ? item.name : baseName(item.path),
      title: typeof item.title === 'string' ? item.title : '',
      at: Number(item.at) || 0,
    }))
    // A list written by anything else may be longer than the page keeps.
    .slice(0, RECENT_MAX);
}

export function writeRecent(list) {
  storage.setItem(LS.recent, JSON.stringify(list.slice(0, RECENT_MAX)));
}

export function docTitle(md) {
  const lines = String(md ?? '').split('\n').slice(0, TITLE_LINES);
  let fenced = false;
  for (const raw of lines) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (/^\s*(```|~~~)/.test(line)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    const heading = /^\s{0,3}#{1,6}\s+(.*)$/.exec(line);
    if (!heading) continue;
    return heading[1]
      .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
      .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
      .replace(/[*_`~#]+/g, '')
      .replace(/\[cite:[^\]]*\]/gi, '')
      .replace(/\s+/g, ' ')
      .trim()
      .slice(0, TITLE_MAX);
  }
  return '';
}

const URL_LIKE = /^[a-z][a-z0-9+.-]+:\/\//i;

export function rememberRecent(file) {
  const path = typeof file?.path === 'string' ? file.path : '';
  if (AUX || !path || URL_LIKE.test(path)) return;
  const list = readRecent().filter((item) => !samePath(item.path, path));
  const name = typeof file.name === 'string' && file.name ? file.name : baseName(path);
  list.unshift({ path, name, title: docTitle(file.content), at: Date.now() });
  writeRecent(list);
}

export function forgetRecent(path) {
  writeRecent(readRecent().filter((item) => !samePath(item.path, path)));
}

function locale() {
  return app.lang === 'zh' ? 'zh-CN' : app.lang;
}

export function recentWhen(at) {
  const day = new Date(at);
  try {
    const today = new Date();
    const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    const days = Math.round((midnight(today) - midnight(day)) / DAY_MS);
    if (days <= 0) return new Intl.DateTimeFormat(locale(), { hour: '2-digit', minute: '2-digit' }).format(day);
    if (days < 7) return new Intl.RelativeTimeFormat(locale(), { numeric: 'auto' }).format(-days, 'day');
    return new Intl.DateTimeFormat(locale(), { month: 'short', day: 'numeric' }).format(day);
  } catch {
    return day.toLocaleDateString();
  }
}

function badgeOf(name) {
  const ext = /\.([A-Za-z]+)$/.exec(name);
  return (ext ? ext[1] : 'md').toUpperCase().slice(0, 4);
}

function withoutExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function drawTile(entry) {
  const li = document.createElement('li');
  li.className = 'recent-item';
  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'recent-open';
  open.title = [entry.title ? entry.name : '', entry.path, recentWhen(entry.at)].filter(Boolean).join('\n');
  const sheet = document.createElement('span');
  sheet.className = 'recent-sheet';
  sheet.setAttribute('aria-hidden', 'true');
  sheet.innerHTML = '<i></i><i></i><i></i>';
  const badge = document.createElement('b');
  badge.className = 'recent-badge';
  badge.textContent = badgeOf(entry.name);
  sheet.append(badge);
  const label = document.createElement('span');
  label.className = 'recent-label';
  label.textContent = entry.title || withoutExtension(entry.name);
  open.append(sheet, label);
  open.addEventListener('click', () => openRecent(entry.path, li));
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'recent-remove';
  remove.innerHTML = icon('close');
  remove.title = t('recentRemove');
  remove.setAttribute('aria-label', t('recentRemove'));
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    dropRecentRow(entry.path, li);
  });
  li.append(open, remove);
  return li;
}

export function renderRecent() {
  const section = $('recentFiles');
  const list = $('recentList');
  if (!section || !list) return;
  const entries = AUX ? [] : readRecent();
  section.hidden = entries.length === 0;
  list.replaceChildren(...entries.map(drawTile));
}

export function dropRecentRow(path, li) {
  forgetRecent(path);
  if (!li || prefersReduced()) {
    renderRecent();
    return;
  }
  li.classList.add('leaving');
  setTimeout(renderRecent, 170);
}

let reopening = false;

export async function openRecent(path, li) {
  if (!isNative || reopening) return;
  reopening = true;
  try {
    const file = await invoke('open_recent_file', { path });
    acceptNativeFiles({ files: [file], errors: [] });
  } catch {
    toast(t('recentMissing'));
    dropRecentRow(path, li);
  } finally {
    reopening = false;
  }
}

export function bindRecent() {
  $('btnRecentClear')?.addEventListener('click', () => {
    writeRecent([]);
    renderRecent();
  });
}
