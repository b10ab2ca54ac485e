import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, calls } from './harness.mjs';
import { openMain, file, tabs, answer, toastText, BASE } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const lastWatch = async (page) => {
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'watch_files'));
  const list = await calls(page, 'watch_files');
  return list[list.length - 1].args.paths;
};

async function typeInto(page, text, key = 'Enter') {
  await page.waitForSelector('.tab-rename');
  await page.fill('.tab-rename', text);
  await page.press('.tab-rename', key);
}

test('renaming from the tab asks the shell, then the tab, watch list, position and file name follow', async () => {
  const positions = { '/d/a.md': { block: 3, snippet: 'x', offset: 0, heading: '', ratio: 0.4, at: 1 } };
  const { page, errors } = await openMain(env, {
    storage: { 'quorvale.positions': JSON.stringify(positions) },
    answers: {
      take_pending_files: { files: [file('/d/a.md', '# A'), file('/d/b.md', '# B')], errors: [] },
      rename_markdown: { name: 'Chapter.md', path: '/d/Chapter.md' },
    },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  assert.deepEqual(await lastWatch(page), ['/d/a.md', '/d/b.md']);

  await page.dblclick('#tabBar .tab >> nth=0 >> .tab-name');
  const field = await page.$eval('.tab-rename', (el) => ({
    value: el.value, start: el.selectionStart, end: el.selectionEnd, label: el.getAttribute('aria-label'),
    inTab: !!el.closest('.tab'), spell: el.spellcheck,
  }));
  assert.deepEqual(field, { value: 'a.md', start: 0, end: 1, label: 'Double-click or F2 to rename', inTab: true, spell: false });
  await typeInto(page, '  Chapter  ');
  await page.waitForFunction(() => document.querySelector('#tabBar .tab .tab-name')?.textContent === 'Chapter.md');
  assert.deepEqual((await calls(page, 'rename_markdown')).map((c) => c.args), [{ path: '/d/a.md', name: 'Chapter' }]);
  assert.equal(await toastText(page), 'Renamed');
  assert.deepEqual(await tabs(page), ['Chapter.md*', 'b.md']);
  await page.waitForFunction(() => {
    const list = window.__standIn.calls.filter((c) => c.command === 'watch_files');
    return list[list.length - 1].args.paths[0] === '/d/Chapter.md';
  });
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.positions')));
  assert.deepEqual(Object.keys(stored), ['/d/Chapter.md']);

  // The active document's rename reaches the toolbar's file name and the kept name.
  await page.click('#tabBar .tab >> nth=1 >> .tab-name');
  await page.waitForFunction(() => document.getElementById('fileName')?.textContent === 'b.md');
  await answer(page, 'rename_markdown', { name: 'Second.md', path: '/d/Second.md' });
  await page.click('#btnRename');
  assert.equal(await page.$eval('.tab-rename', (el) => el.classList.contains('in-toolbar')), true);
  await typeInto(page, 'Second');
  await page.waitForFunction(() => document.getElementById('fileName')?.textContent === 'Second.md');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.filename')), 'Second.md');
  assert.deepEqual(errors, []);
});

test('a refused or cancelled rename changes nothing', async () => {
  const { page } = await openMain(env, {
    answers: {
      take_pending_files: { files: [file('/d/a.md', '# A')], errors: [] },
      rename_markdown: { error: 'A file with that name already exists' },
    },
  });
  await page.waitForSelector('#tabBar .tab');
  await page.focus('#tabBar .tab');
  await page.keyboard.press('F2');
  await typeInto(page, 'taken');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Rename failed'));
  assert.equal(await toastText(page), 'Rename failed: A file with that name already exists');
  assert.deepEqual(await tabs(page), ['a.md*']);
  assert.equal(await page.textContent('#fileName'), 'a.md');

  // Escape, an empty value and the same name never reach the shell.
  for (const [text, key] of [['other', 'Escape'], ['   ', 'Enter'], ['a.md', 'Enter']]) {
    await page.dblclick('#tabBar .tab .tab-name');
    await typeInto(page, text, key);
    await page.waitForSelector('.tab-rename', { state: 'detached' });
  }
  assert.equal((await calls(page, 'rename_markdown')).length, 1);
  assert.deepEqual(await tabs(page), ['a.md*']);
});

test('outside the shell only the tab is renamed, under the page\'s own rules', async () => {
  const { page } = await openPage(env, { storage: { ...BASE, 'quorvale.content': '# Kept', 'quorvale.filename': 'kept.md' } });
  await page.waitForSelector('#tabBar .tab');
  const cases = [
    ['notes', 'notes.md', 'Tab renamed (this document has no file on disk)'],
    ['Draft.TXT', 'Draft.TXT', 'Tab renamed (this document has no file on disk)'],
    ['a/b', 'Draft.TXT', 'Rename failed'],
    ['what?', 'Draft.TXT', 'Rename failed'],
    ['v1.2', 'v1.2.md', 'Tab renamed (this document has no file on disk)'],
  ];
  for (const [typed, name, message] of cases) {
    await page.dblclick('#tabBar .tab .tab-name');
    await typeInto(page, typed);
    await page.waitForFunction((m) => document.getElementById('toast').textContent === m, message);
    assert.deepEqual(await tabs(page), [`${name}*`], typed);
  }
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.filename')), 'v1.2.md');
});

test('an open rename field keeps its text across redraws of the tab bar; the toolbar field is 280px', async () => {
  const { page, errors } = await openMain(env, {
    answers: {
      take_pending_files: { files: [file('/d/a.md', '# A'), file('/d/b.md', '# B')], errors: [] },
      rename_markdown: { name: 'Kept name.md', path: '/d/Kept name.md' },
    },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  await page.dblclick('#tabBar .tab >> nth=0 >> .tab-name');
  await page.waitForSelector('.tab-rename');
  await page.keyboard.type('Kept');
  // A file arriving from another launch, and one going missing, redraw the bar.
  await answer(page, 'take_pending_files', { files: [file('/d/c.md', '# C')], errors: [] });
  await page.evaluate(() => import('/docs/pending.js').then((m) => m.loadPendingFiles()));
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 3);
  await page.evaluate(() => import('/docs/tabbar.js').then((m) => m.renderTabBar()));
  const field = await page.$eval('.tab-rename', (el) => ({ value: el.value, focused: document.activeElement === el, tab: el.closest('.tab')?.dataset.id }));
  assert.deepEqual(field, { value: 'Kept.md', focused: true, tab: field.tab });
  assert.ok(field.tab);
  await page.keyboard.type(' name');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#tabBar .tab .tab-name')?.textContent === 'Kept name.md');
  assert.deepEqual((await calls(page, 'rename_markdown')).map((c) => c.args), [{ path: '/d/a.md', name: 'Kept name.md' }]);

  await page.click('#btnRename');
  assert.equal(await page.$eval('.tab-rename.in-toolbar', (el) => el.getBoundingClientRect().width), 280);
  assert.deepEqual(errors, []);
});
