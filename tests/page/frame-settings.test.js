import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const root = (page, name) => page.evaluate((name) => document.documentElement.dataset[name], name);
const stored = (page, key) => page.evaluate((key) => localStorage.getItem(key), key);
const checked = (page, name) => page.evaluate((name) => document.querySelector(`#settingsModal input[name="${name}"]:checked`)?.value ?? null, name);
const choose = (page, name, value) => page.click(`#settingsModal input[name="${name}"][value="${value}"]`, { force: true });

test('the dialog opens on General with chips built once and marked from app', async () => {
  const { page, errors } = await openPage(env, { storage: { 'quorvale.size': '15', 'quorvale.lang': 'en', 'quorvale.reading': 'default' } });
  await page.click('#btnSettings');
  assert.equal(await page.evaluate(() => document.getElementById('settingsModal').classList.contains('on')), true);
  const chips = await page.evaluate(() => ({
    langs: [...document.querySelectorAll('#langSeg label')].map((l) => l.textContent.trim()),
    sizes: [...document.querySelectorAll('#sizeSeg label')].map((l) => l.textContent.trim()),
  }));
  assert.deepEqual(chips.sizes, ['10', '12', '14', '15', '16', '18', '20']);
  assert.deepEqual(chips.langs.slice(0, 2), ['简体中文', 'English']);
  assert.deepEqual([await checked(page, 'sizePref'), await checked(page, 'langPref'), await checked(page, 'themePref')], ['15', 'en', 'system']);
  // Leave it on About; the next opening shows General again.
  await choose(page, 'settingsTab', 'about');
  assert.equal(await page.isVisible('#settingsAbout'), true);
  await page.click('#btnCloseSettings');
  await page.click('#btnSettings');
  assert.equal(await page.isVisible('#settingsGeneral'), true);
  assert.equal(await page.isVisible('#settingsAbout'), false);
  assert.equal(await checked(page, 'settingsTab'), 'general');
  // Ctrl + "+" then reopening marks the next size.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+=');
  await page.click('#btnSettings');
  assert.equal(await checked(page, 'sizePref'), '16');
  assert.equal((await page.evaluate(() => [...document.querySelectorAll('#sizeSeg label')].length)), 7, 'built once');
  assert.deepEqual(errors, []);
});

test('each choice applies at once and survives a reload', async () => {
  const { page, errors } = await openPage(env, { storage: { 'quorvale.reading': 'default' } });
  await page.click('#btnSettings');
  await choose(page, 'themePref', 'dark');
  await choose(page, 'tonePref', 'paper');
  await choose(page, 'fontPref', 'serif');
  await choose(page, 'sizePref', '18');
  await choose(page, 'langPref', 'en');
  assert.deepEqual([await root(page, 'theme'), await root(page, 'tone'), await root(page, 'font')], ['dark', 'paper', 'serif']);
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--prose-size')), '18px');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.textContent('#settingsTitle'), 'Settings');
  assert.equal(await page.textContent('#sizeValue'), '18');
  await page.reload();
  assert.deepEqual([await root(page, 'theme'), await root(page, 'tone'), await root(page, 'font')], ['dark', 'paper', 'serif']);
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--prose-size')), '18px');
  assert.equal(await page.textContent('.empty-title'), 'Open a Markdown file');
  assert.equal(await page.getAttribute('#btnTheme', 'title'), 'Switch to light theme');
  assert.equal(await page.textContent('#btnFont'), 'Sans');
  assert.equal(await page.getAttribute('#btnFont', 'title'), 'Switch to Sans');
  assert.deepEqual(errors, []);
});

test('reading themes decide which controls show', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.reading': 'default', 'quorvale.font': 'serif' } });
  await page.click('#btnSettings');
  for (const [reading, themeBtn, font] of [['academic', false, false], ['terminal', false, false], ['typewriter', false, false],
    ['grid', true, false], ['screenplay', true, false], ['default', true, true]]) {
    await choose(page, 'readingPref', reading);
    assert.equal(await page.isVisible('#btnTheme'), themeBtn, `${reading} theme button`);
    assert.equal(await page.isVisible('#btnFont'), font, `${reading} font toggle`);
    assert.equal(await page.isVisible('#fontPreferenceField'), font, `${reading} font field`);
    assert.equal(await stored(page, 'quorvale.reading'), reading);
  }
  assert.equal(await checked(page, 'fontPref'), 'serif');
  // The font choice is ignored away from Classic.
  await choose(page, 'readingPref', 'grid');
  await page.evaluate(() => { const i = document.querySelector('input[name="fontPref"][value="sans"]'); i.checked = true; i.dispatchEvent(new Event('change', { bubbles: true })); });
  assert.equal(await stored(page, 'quorvale.font'), 'serif');
});

test('the page follows the system scheme only while the choice is "system"', async () => {
  const { page } = await openPage(env, { colorScheme: 'dark', storage: { 'quorvale.theme': 'dark' } });
  await page.click('#btnSettings');
  await choose(page, 'themePref', 'system');
  assert.equal(await stored(page, 'quorvale.theme'), 'system');
  assert.equal(await root(page, 'theme'), 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  // The theme button stores an explicit choice, which the dialog then marks.
  await page.keyboard.press('Escape');
  await page.click('#btnTheme');
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  assert.equal(await stored(page, 'quorvale.theme'), 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForTimeout(50);
  assert.equal(await root(page, 'theme'), 'dark');
  await page.click('#btnSettings');
  assert.equal(await checked(page, 'themePref'), 'dark');
});

test('a floating reader never follows the system scheme', async () => {
  const { page } = await openPage(env, {
    role: 'float', colorScheme: 'light',
    aux: { document: { id: 'f', name: 'a.md', content: 'x', lang: 'en', theme: 'light', reading: 'default', tone: 'cool', font: 'sans', size: 16, path: '' } },
  });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(50);
  assert.equal(await root(page, 'theme'), 'light');
});

test('About shows the version inside the shell and nothing in a browser', async () => {
  const shell = await openPage(env, { role: 'main', storage: { 'quorvale.welcomed': '1' } });
  await shell.page.waitForFunction(() => document.getElementById('aboutVersion').textContent !== '');
  assert.equal(await shell.page.textContent('#aboutVersion'), 'Quorvale 1.2.2');
  const browser = await openPage(env);
  await browser.page.waitForTimeout(100);
  assert.equal(await browser.page.textContent('#aboutVersion'), '');
});
