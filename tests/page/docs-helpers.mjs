// Shared steps of the documents tests.
import { openPage } from './harness.mjs';

export const BASE = { 'quorvale.lang': 'en', 'quorvale.welcomed': '1' };

export function file(path, content) {
  return { name: path.split('/').pop(), content, path };
}

export async function openMain(env, options = {}) {
  const opened = await openPage(env, { role: 'main', ...options, storage: { ...BASE, ...(options.storage || {}) } });
  await opened.page.waitForFunction(() => document.documentElement.dataset.shell);
  return opened;
}

export function tabs(page) {
  return page.$$eval('#tabBar .tab', (els) => els.map((el) => el.querySelector('.tab-name').textContent
    + (el.classList.contains('active') ? '*' : '')));
}

export function answer(page, command, value) {
  return page.evaluate(([command, value]) => { window.__standIn.answers[command] = value; }, [command, value]);
}

export function docsCall(page, fn, ...args) {
  return page.evaluate(([fn, args]) => import('/docs/docs.js').then((m) => m[fn](...args)), [fn, args]);
}

// The toast on screen, or the last one shown since the previous read.
export function toastText(page) {
  return page.$eval('#toast', (el) => {
    const shown = window.__lastToast || (el.classList.contains('on') ? el.textContent : '');
    window.__lastToast = '';
    return shown;
  });
}

// A long Markdown document: headed sections of numbered paragraphs.
export function longDoc(sections = 6, paragraphs = 8, tag = '') {
  const out = [];
  for (let s = 1; s <= sections; s++) {
    out.push(`## Section ${s}${tag}`);
    for (let p = 1; p <= paragraphs; p++) out.push(`Paragraph ${s}.${p}${tag} ${'words flow on and on '.repeat(12)}`);
  }
  return out.join('\n\n');
}

// Files from the shell open the shelf, whose column slides open and narrows
// the reader: wait for it before measuring positions.
export function shelfSettled(page) {
  return page.waitForFunction(() => {
    const shelf = document.getElementById('shelf');
    if (!shelf || shelf.hidden || window.innerWidth < 900) return true;
    const open = document.getElementById('mainArea').classList.contains('shelf-open');
    return Math.round(shelf.getBoundingClientRect().width) === (open ? 264 : 44);
  });
}
