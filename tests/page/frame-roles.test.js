import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, calls } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const appState = (page) => page.evaluate(() => import('/core/state.js').then(({ app }) => ({
  lang: app.lang, themePref: app.themePref, theme: app.theme, reading: app.reading, tone: app.tone,
  font: app.font, size: app.size, raw: app.raw, filename: app.filename, focus: app.focus, tocCollapsed: app.tocCollapsed,
})));
const becomeVisible = (page) => page.evaluate(() => {
  Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
});
const guideOpen = (page) => page.evaluate(() => document.getElementById('guideModal').classList.contains('on'));

const doc = (over = {}) => ({
  id: 'doc-1', name: 'notes.md', content: '# Notes\n\nSome text.', lang: 'en', theme: 'dark', reading: 'terminal',
  tone: 'paper', font: 'serif', size: 18, path: '/home/a/notes.md', ...over,
});

test('browser page: no role, no shell calls, no guide, storage writes', async () => {
  const { page, context, errors } = await openPage(env, { role: 'browser', pausedClock: true });
  await context.clock.runFor(300);
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-aux')), false);
  assert.equal(await guideOpen(page), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.welcomed')), null);
  assert.equal(await page.evaluate(() => import('/core/state.js').then(({ storage }) => storage.setItem('quorvale.k', 'v') && localStorage.getItem('quorvale.k'))), 'v');
  assert.equal(await page.isVisible('#winCtl'), false);
  // The start page's Guide button still opens it.
  await page.click('#btnDemo');
  assert.equal(await guideOpen(page), true);
  assert.deepEqual(errors, []);
});

test('main window, first run: pending files 300 ms after start-up, then the guide', async () => {
  const { page, context, errors } = await openPage(env, { role: 'main', pausedClock: true });
  await context.clock.runFor(299);
  assert.equal((await calls(page, 'take_pending_files')).length, 0, 'not before 300 ms');
  assert.equal(await guideOpen(page), false);
  await context.clock.runFor(1);
  assert.equal((await calls(page, 'take_pending_files')).length, 1);
  await page.waitForFunction(() => document.getElementById('guideModal').classList.contains('on'), null, { polling: 20 });
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.welcomed')), '1');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnGuideNext');
  assert.equal(await page.isHidden('#btnGuidePrev'), true);
  assert.deepEqual(errors, []);
});

test('main window, first run opened by a file: no guide, but welcomed', async () => {
  const { page, context, errors } = await openPage(env, {
    role: 'main', pausedClock: true,
    answers: { take_pending_files: { files: [{ name: 'plan.md', content: '# Plan\n\nStep one.', path: '/tmp/plan.md' }], errors: [] } },
  });
  await context.clock.runFor(300);
  await page.waitForFunction(() => localStorage.getItem('quorvale.welcomed') === '1', null, { polling: 20 });
  assert.equal(await guideOpen(page), false);
  assert.equal(await page.textContent('#fileName'), 'plan.md');
  assert.deepEqual(errors, []);
});

test('main window: a second start neither offers the guide again nor fails on a refused pending call', async () => {
  const { page, context, errors } = await openPage(env, {
    role: 'main', pausedClock: true, storage: { 'quorvale.welcomed': '1', 'quorvale.lang': 'en' }, answers: { take_pending_files: { error: 'boom' } },
  });
  await context.clock.runFor(300);
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '', null, { polling: 20 });
  assert.equal(await page.textContent('#toast'), 'Could not read file', 'the failure is reported');
  assert.equal(await guideOpen(page), false);
  assert.deepEqual(errors, []);
});

test('becoming visible takes pending files again', async () => {
  const { page, context } = await openPage(env, { role: 'main', pausedClock: true, storage: { 'quorvale.welcomed': '1' } });
  await context.clock.runFor(300);
  assert.equal((await calls(page, 'take_pending_files')).length, 1);
  await becomeVisible(page);
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'take_pending_files').length === 2, null, { polling: 20 });
});

// A visibility change takes pending files while the start-up step is about
// to: the step waits for that run, so a launch file it brings keeps the
// first-run guide away.
test('overlapping pending-file runs: the guide never opens over a launch file', async () => {
  const { page, context, errors } = await openPage(env, { role: 'main', pausedClock: true, storage: { 'quorvale.lang': 'en' } });
  await page.evaluate(() => {
    const invoke = window.__BRIDGE__.core.invoke;
    let held = true;
    window.__BRIDGE__.core.invoke = (command, args) => {
      if (command !== 'take_pending_files' || !held) return invoke(command, args);
      held = false;
      window.__standIn.calls.push({ command, args });
      return new Promise((resolve) => { window.__release = resolve; });
    };
  });
  await becomeVisible(page);
  await context.clock.runFor(300);
  await page.evaluate(() => window.__release({ files: [{ name: 'plan.md', content: '# Plan', path: '/tmp/plan.md' }], errors: [] }));
  await page.waitForFunction(() => localStorage.getItem('quorvale.welcomed') === '1', null, { polling: 20 });
  assert.equal(await guideOpen(page), false);
  assert.equal(await page.textContent('#fileName'), 'plan.md');
  assert.equal((await calls(page, 'take_pending_files')).length, 2, 'the step took the list after the earlier run');
  assert.deepEqual(errors, []);
});

test('floating reader: settings come from the handed document, storage is read-only', async () => {
  const { page, context, errors } = await openPage(env, {
    role: 'float', aux: { document: doc({ size: 13, reading: '' }) }, pausedClock: true,
    storage: { 'quorvale.reading': 'academic', 'quorvale.tone': 'cool', 'brisel.lang': 'de', 'quorvale.welcomed': '' },
  });
  await context.clock.runFor(300);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.aux), 'float');
  assert.deepEqual(await appState(page), {
    lang: 'en', themePref: 'dark', theme: 'dark', reading: 'default', tone: 'paper', font: 'serif', size: 16,
    raw: '# Notes\n\nSome text.', filename: 'notes.md', focus: false, tocCollapsed: true,
  });
  const writes = await page.evaluate(() => import('/core/state.js').then(({ storage }) => {
    const answer = storage.setItem('quorvale.theme', 'light');
    storage.removeItem('quorvale.reading');
    return [answer, localStorage.getItem('quorvale.theme'), localStorage.getItem('quorvale.reading')];
  }));
  assert.deepEqual(writes, [true, null, 'academic']);
  // No migration and no start-up step in an auxiliary window.
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.lang')), null);
  assert.equal((await calls(page, 'take_pending_files')).length, 0);
  assert.equal(await guideOpen(page), false);
  // A size step applies here only.
  await page.keyboard.press('Control+=');
  assert.equal((await appState(page)).size, 18);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.size')), null);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('own-chrome')), true);
  assert.deepEqual(errors, []);
});

test('floating reader: a document without a reading theme takes the stored one; an unknown one gives Classic', async () => {
  const absent = await openPage(env, { role: 'float', aux: { document: doc({ reading: null, tone: 'cool' }) }, storage: { 'quorvale.reading': 'academic', 'quorvale.tone': 'paper' } });
  const state = await appState(absent.page);
  assert.equal(state.reading, 'academic');
  assert.equal(state.tone, 'paper', 'a document tone other than paper keeps the stored tone');
  const unknown = await openPage(env, { role: 'float', aux: { document: doc({ reading: 'neon' }) } });
  assert.equal((await appState(unknown.page)).reading, 'default');
});

test('export window: document settings, no top bar, no window edge, no chrome', async () => {
  const { page, context, errors } = await openPage(env, {
    role: 'pdf', aux: { document: doc({ theme: 'light', size: 14 }), options: { size: 'A4', margin: 'normal', pages: true } }, pausedClock: true,
  });
  await context.clock.runFor(300);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.aux), 'pdf');
  const state = await appState(page);
  assert.equal(state.size, 14);
  assert.equal(state.reading, 'terminal');
  assert.equal(await page.isVisible('.topbar'), false);
  assert.equal((await calls(page, 'set_window_edge')).length, 0);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('own-chrome')), false);
  assert.deepEqual(errors, []);
});

test('the kept document reopens as text under its last name', async () => {
  const { page, errors } = await openPage(env, { storage: { 'quorvale.content': '# Kept\n\nText.', 'quorvale.filename': 'kept.md' } });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  assert.equal(await page.isVisible('#emptyState'), false);
  assert.equal(await page.textContent('#fileName'), 'kept.md');
  assert.equal(await page.isEnabled('#btnFocus'), true);
  assert.deepEqual(errors, []);
});
