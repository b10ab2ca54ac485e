import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const appState = (page) => page.evaluate(() => import('/core/state.js').then(({ app }) => ({
  lang: app.lang, themePref: app.themePref, theme: app.theme, reading: app.reading, tone: app.tone,
  font: app.font, size: app.size, raw: app.raw, filename: app.filename, focus: app.focus,
  tocCollapsed: app.tocCollapsed, wide: app.wide,
})));
const stored = (page, key) => page.evaluate((key) => localStorage.getItem(key), key);

test('a first launch starts from the defaults and keeps the grid reading theme', async () => {
  const { page, errors } = await openPage(env, { role: 'browser' });
  assert.deepEqual(await appState(page), {
    lang: 'zh', themePref: 'system', theme: 'light', reading: 'grid', tone: 'cool', font: 'sans', size: 12,
    raw: '', filename: '', focus: false, tocCollapsed: false, wide: false,
  });
  assert.equal(await stored(page, 'quorvale.reading'), 'grid');
  assert.equal(await stored(page, 'quorvale.migrated'), '1');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  assert.deepEqual(errors, []);
});

test('former keys are copied once, kept, and never replace a value already stored', async () => {
  const { page, errors } = await openPage(env, {
    role: 'main',
    storage: {
      'brisel.lang': 'en', 'brisel.tocCollapsed': '1', 'brisel.annotations': '{"a":[]}', 'brisel.recent': '[]',
      'brisel.theme': 'dark', 'quorvale.theme': 'light', 'brisel.content': '', 'brisel.tone': 'paper',
    },
  });
  for (const [key, value] of [['quorvale.lang', 'en'], ['quorvale.tocCollapsed', '1'], ['quorvale.annotations', '{"a":[]}'],
    ['quorvale.recent', '[]'], ['quorvale.theme', 'light'], ['quorvale.content', ''], ['quorvale.tone', 'paper'],
    ['brisel.lang', 'en'], ['brisel.theme', 'dark'], ['quorvale.migrated', '1']]) {
    assert.equal(await stored(page, key), value, key);
  }
  const state = await appState(page);
  assert.equal(state.lang, 'en');
  assert.equal(state.themePref, 'light');
  assert.equal(state.tocCollapsed, true);
  // A migrated recent list makes a returning user: 16px and Classic, nothing stored for it.
  assert.equal(state.size, 16);
  assert.equal(state.reading, 'default');
  assert.equal(await stored(page, 'quorvale.reading'), null);
  assert.deepEqual(errors, []);
});

test('the migration marker stops a second migration', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.migrated': '1', 'brisel.lang': 'en' } });
  assert.equal(await stored(page, 'quorvale.lang'), null);
  assert.equal((await appState(page)).lang, 'zh');
});

test('unrecognised stored values fall back', async () => {
  const cases = [
    [{ 'quorvale.size': '13' }, { size: 16 }],
    [{ 'quorvale.size': '0' }, { size: 16 }],
    [{ 'quorvale.size': 'big' }, { size: 16 }],
    [{ 'quorvale.size': '' }, { size: 12 }],
    [{ 'quorvale.size': '', 'quorvale.recent': '[1]' }, { size: 16 }],
    [{ 'quorvale.size': '15' }, { size: 15 }],
    [{ 'quorvale.theme': 'purple' }, { themePref: 'system' }],
    [{ 'quorvale.tone': 'Paper' }, { tone: 'cool' }],
    [{ 'quorvale.font': 'mono' }, { font: 'sans' }],
    [{ 'quorvale.reading': 'fancy' }, { reading: 'default' }],
    [{ 'quorvale.lang': 'xx' }, { lang: 'en' }],
  ];
  for (const [storage, expected] of cases) {
    const { page, errors, context } = await openPage(env, { storage });
    const state = await appState(page);
    for (const [key, value] of Object.entries(expected)) assert.equal(state[key], value, `${JSON.stringify(storage)} ${key}`);
    assert.deepEqual(errors, [], JSON.stringify(storage));
    await context.close();
  }
});

test('an unknown language shows English without rewriting the stored value', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.lang': 'xx' } });
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.textContent('.empty-title'), 'Open a Markdown file');
  assert.equal(await stored(page, 'quorvale.lang'), 'xx');
});

test('broken JSON in stored lists does not stop the page', async () => {
  const { page, errors } = await openPage(env, {
    role: 'main',
    storage: { 'quorvale.recent': '[{', 'quorvale.positions': '{nope', 'quorvale.shelf': 'null]', 'quorvale.annotations': '{' },
  });
  await page.waitForSelector('#emptyState', { state: 'visible' });
  assert.deepEqual(errors, []);
});

test('a full storage: writes answer false, keep the previous value, and the migration retries', async () => {
  const context = await env.browser.newContext();
  await context.addInitScript(() => {
    const write = Storage.prototype.setItem;
    if (!sessionStorage.getItem('seeded')) {
      write.call(sessionStorage, 'seeded', '1');
      write.call(localStorage, 'quorvale.theme', 'dark');
      write.call(localStorage, 'brisel.font', 'serif');
    }
    // Refused while the tab's name says so; a later load may lift it.
    Storage.prototype.setItem = function setItem(key, value) {
      if (this === window.localStorage && window.name !== 'room') throw new DOMException('full', 'QuotaExceededError');
      return write.call(this, key, value);
    };
  });
  const page = await context.newPage();
  const warnings = [];
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(env.url + 'index.html');
  assert.ok(warnings.some((w) => w.startsWith('Quorvale settings migration will retry on next launch')), warnings.join('\n'));
  assert.equal(await stored(page, 'quorvale.migrated'), null);
  assert.equal(await page.evaluate(() => import('/core/state.js').then(({ storage }) => storage.setItem('quorvale.x', '1'))), false);
  // Where the engine has view transitions the switch lands after the old view is captured.
  await page.click('#btnTheme');
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  assert.equal(await stored(page, 'quorvale.theme'), 'dark');
  // The next launch, with room again, finishes the migration.
  await page.evaluate(() => { window.name = 'room'; });
  await page.reload();
  assert.equal(await stored(page, 'quorvale.migrated'), '1');
  assert.equal(await stored(page, 'quorvale.font'), 'serif');
  assert.deepEqual(errors, []);
  await context.close();
});

test('storage that cannot be reached at all: defaults, and nothing throws', async () => {
  const context = await env.browser.newContext();
  await context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(env.url + 'index.html');
  const result = await page.evaluate(() => import('/core/state.js').then(({ storage, app }) => ({
    get: storage.getItem('quorvale.theme'), set: storage.setItem('quorvale.theme', 'dark'), remove: storage.removeItem('x'),
    lang: app.lang, size: app.size, reading: app.reading,
  })));
  assert.deepEqual(result, { get: null, set: false, remove: undefined, lang: 'zh', size: 12, reading: 'grid' });
  assert.deepEqual(errors, []);
  await context.close();
});
