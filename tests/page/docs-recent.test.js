import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls } from './harness.mjs';
import { openMain, file, tabs, answer, toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.recent') || 'null'));
const tileLabels = (page) => page.$$eval('#recentList .recent-item', (els) => els.map((el) => el.querySelector('.recent-label').textContent
  + '|' + el.querySelector('.recent-badge').textContent));

test('the first heading outside fences gives the title', async () => {
  const { page } = await openMain(env);
  const cases = [
    ['# Plain title\n\ntext', 'Plain title'],
    ['```\n# not this\n```\n## After the fence', 'After the fence'],
    ['~~~md\n# inside\n~~~\r\n### Tilde fence closed\r\n', 'Tilde fence closed'],
    ['#no space\n   ## Indented three', 'Indented three'],
    ['    # four spaces is not a heading\n# Real', 'Real'],
    ['# [Guide](https://x.test) to **Markdown**', 'Guide to Markdown'],
    ['# ![logo](a.png) Name [cite: Smith 2020] `code` ~~x~~', 'Name code x'],
    ['# \n# Second', ''],
    ['####### seven\nSetext\n===', ''],
    [`${'line\n'.repeat(200)}# On line 201`, ''],
    [`${'line\n'.repeat(199)}# On line 200`, 'On line 200'],
    [`# ${'x'.repeat(130)}`, 'x'.repeat(120)],
  ];
  const got = await page.evaluate((cases) => import('/docs/recent.js').then((m) => cases.map(([md]) => m.docTitle(md))), cases);
  assert.deepEqual(got, cases.map(([, title]) => title));
});

test('opened files are remembered newest first, eight at most, once per path', async () => {
  const { page } = await openMain(env, { storage: { 'quorvale.recent': '{"not": "a list"}' } });
  assert.equal(await page.$eval('#recentFiles', (el) => el.hidden), true);
  for (let i = 1; i <= 9; i++) {
    await answer(page, 'take_pending_files', { files: [file(`/d/f${i}.md`, `# File ${i}`)], errors: [] });
    await page.evaluate(() => import('/docs/pending.js').then((m) => m.loadPendingFiles()));
  }
  let list = await stored(page);
  assert.deepEqual(list.map((e) => e.path), [9, 8, 7, 6, 5, 4, 3, 2].map((i) => `/d/f${i}.md`));
  assert.deepEqual(Object.keys(list[0]), ['path', 'name', 'title', 'at']);
  assert.equal(list[0].title, 'File 9');
  // Opened again: to the front with a fresh title; another letter case is another file here.
  await answer(page, 'take_pending_files', { files: [file('/d/f5.md', '# Five again'), file('/d/F5.md', 'no heading')], errors: [] });
  await page.evaluate(() => import('/docs/pending.js').then((m) => m.loadPendingFiles()));
  list = await stored(page);
  assert.deepEqual(list.slice(0, 3).map((e) => [e.path, e.title]), [['/d/F5.md', ''], ['/d/f5.md', 'Five again'], ['/d/f9.md', 'File 9']]);
  assert.equal(list.length, 8);

  // Paths that look like URLs and pasted texts are never remembered.
  await page.evaluate(() => import('/docs/recent.js').then((m) => {
    m.rememberRecent({ name: 'x.md', content: '', path: 'https://host/x.md' });
    m.rememberRecent({ name: 'y.md', content: '', path: '' });
  }));
  assert.equal((await stored(page))[0].path, '/d/F5.md');
});

test('tiles reopen with one click, and a gone file leaves the list with a message', async () => {
  const now = Date.now();
  const recent = [
    { path: '/d/guide.markdown', name: 'guide.markdown', title: 'The Guide', at: now },
    { path: '/d/notes.txt', name: 'notes.txt', title: '', at: now - 3 * 86400000 },
    { path: '/d/gone.md', name: 'gone.md', title: '', at: now - 30 * 86400000 },
    { path: '' }, 'junk', { path: '/d/nameless.md' },
  ];
  const { page, errors } = await openMain(env, {
    storage: { 'quorvale.recent': JSON.stringify(recent) },
    answers: { open_recent_file: file('/d/notes.txt', '# Notes\n\nbody') },
  });
  await page.waitForFunction(() => !document.getElementById('recentFiles').hidden);
  assert.deepEqual(await tileLabels(page), ['The Guide|MARK', 'notes|TXT', 'gone|MD', 'nameless|MD']);
  const tips = await page.$$eval('#recentList .recent-open', (els) => els.map((el) => el.title.split('\n')));
  assert.deepEqual(tips[0].slice(0, 2), ['guide.markdown', '/d/guide.markdown']);
  assert.equal(tips[1][0], '/d/notes.txt');
  assert.equal(tips[1][1], '3 days ago');
  assert.match(tips[2][1], /^[A-Z][a-z]{2} \d{1,2}$/);

  await page.click('#recentList .recent-item >> nth=1 >> .recent-open');
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 1);
  assert.deepEqual(await tabs(page), ['notes.txt*']);
  assert.deepEqual((await calls(page, 'open_recent_file')).map((c) => c.args), [{ path: '/d/notes.txt' }]);
  assert.equal((await stored(page))[0].path, '/d/notes.txt');

  await page.evaluate(() => import('/docs/docs.js').then((m) => m.closeActiveTab()));
  await answer(page, 'open_recent_file', { error: 'No such file or directory (os error 2)' });
  await page.click('#recentList .recent-item >> nth=2 >> .recent-open');
  await page.waitForFunction(() => document.querySelectorAll('#recentList .recent-item').length === 3);
  assert.equal(await toastText(page), 'That file was moved or deleted, so it was removed from the list');
  assert.deepEqual((await stored(page)).map((e) => e.path), ['/d/notes.txt', '/d/guide.markdown', '/d/nameless.md']);

  // The remove button drops one tile without opening it; Clear hides the section.
  await page.hover('#recentList .recent-item >> nth=0');
  await page.click('#recentList .recent-item >> nth=0 >> .recent-remove');
  await page.waitForFunction(() => document.querySelectorAll('#recentList .recent-item').length === 2);
  assert.equal((await calls(page, 'open_recent_file')).length, 2);
  await page.click('#btnRecentClear');
  assert.equal(await page.$eval('#recentFiles', (el) => el.hidden), true);
  assert.deepEqual(await stored(page), []);
  assert.deepEqual(errors, []);
});

test('a stored list longer than eight shows eight tiles, the newest', async () => {
  const recent = Array.from({ length: 500 }, (_, i) => ({ path: `/d/f${i}.md`, name: `f${i}.md`, title: '', at: 0 }));
  const { page, errors } = await openMain(env, { storage: { 'quorvale.recent': JSON.stringify(recent) } });
  await page.waitForFunction(() => !document.getElementById('recentFiles').hidden);
  assert.deepEqual(await tileLabels(page), [0, 1, 2, 3, 4, 5, 6, 7].map((i) => `f${i}|MD`));
  assert.equal(await page.evaluate(() => import('/docs/recent.js').then((m) => m.readRecent().length)), 8);
  assert.deepEqual(errors, []);
});
