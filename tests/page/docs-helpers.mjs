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
// the reader, and the outline comes in beside a document with headings: wait
// until no column is sliding and the text has kept its width for a few
// frames before measuring positions.
export function shelfSettled(page) {
  return page.waitForFunction(() => {
    const shelf = document.getElementById('shelf');
    const area = document.getElementById('mainArea');
    const prose = document.getElementById('prose');
    const seen = (window.__columnSeen ||= { width: -1, frames: 0 });
    const width = prose ? prose.getBoundingClientRect().width : 0;
    seen.frames = width === seen.width ? seen.frames + 1 : 0;
    seen.width = width;
    if (area && area.getAnimations().length) return false;
    if (shelf && !shelf.hidden && window.innerWidth >= 900) {
      const open = area.classList.contains('shelf-open');
      if (Math.round(shelf.getBoundingClientRect().width) !== (open ? 264 : 44)) return false;
    }
    return seen.frames >= 3;
  }, null, { polling: 'raf' });
}
