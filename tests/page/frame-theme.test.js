import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const DOC = '# Title\n\nSome text.\n\n## Part\n\nMore text.';
const tokens = (page, names) => page.evaluate((names) => {
  const s = getComputedStyle(document.documentElement);
  return Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n).trim()]));
}, names);

test('palettes: the paper tone replaces colours but keeps the dark shadow, success and dimming', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.theme': 'dark', 'quorvale.tone': 'paper' } });
  assert.deepEqual(await tokens(page, ['--bg', '--fg', '--accent', '--sel', '--shadow', '--success', '--focus-dim', '--toast-bg']), {
    '--bg': '#171513', '--fg': '#ECE6DA', '--accent': '#C9B48E', '--sel': '#4A4232',
    '--shadow': '0 10px 36px rgba(0, 0, 0, 0.45)', '--success': '#6BBF8B', '--focus-dim': '0.30', '--toast-bg': '#ECE6DA',
  });
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
  const light = await openPage(env, { storage: { 'quorvale.theme': 'light', 'quorvale.tone': 'paper' } });
  assert.deepEqual(await tokens(light.page, ['--bg', '--shadow', '--toast-bg', '--toast-fg']), {
    '--bg': '#F6F4EF', '--shadow': '0 10px 36px rgba(26, 26, 24, 0.1)', '--toast-bg': '#1A1A18', '--toast-fg': '#F6F4EF',
  });
});

test('narrow windows read at 16px or more while the label keeps the chosen size', async () => {
  const { page } = await openPage(env, { viewport: { width: 500, height: 700 }, storage: { 'quorvale.size': '12', 'quorvale.content': DOC } });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  assert.equal(await page.textContent('#sizeValue'), '12');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('prose')).fontSize), '16px');
  await page.setViewportSize({ width: 1000, height: 700 });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('prose')).fontSize), '12px');
});

test('the wide layout shows only in windows of 900px and more', async () => {
  const { page } = await openPage(env, { viewport: { width: 800, height: 700 }, reducedMotion: 'reduce', storage: { 'quorvale.content': DOC } });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  const width = () => page.evaluate(() => document.getElementById('reader').getBoundingClientRect().width);
  const narrow = await width();
  await page.evaluate(() => import('/frame/theme.js').then(({ toggleWide }) => toggleWide()));
  assert.equal(await page.evaluate(() => document.body.classList.contains('is-wide')), true);
  assert.equal(await page.getAttribute('#btnWide', 'aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.wide')), '1');
  assert.equal(await width(), narrow, 'no change below 900px');
  await page.setViewportSize({ width: 1600, height: 700 });
  const column = await page.evaluate(() => document.getElementById('readerWrap').clientWidth);
  assert.equal(await width(), column, 'the reading block takes the whole column');
});

test('the outline edge and pane follow the collapsed state for assistive technology', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.content': DOC, 'quorvale.tocCollapsed': '1' } });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  const state = () => page.evaluate(() => ({
    collapsed: document.getElementById('mainArea').classList.contains('toc-collapsed'),
    edge: document.getElementById('tocEdge').getAttribute('aria-hidden'),
    toc: document.getElementById('tocPane').getAttribute('aria-hidden'),
    inert: document.getElementById('tocPane').inert,
  }));
  assert.deepEqual(await state(), { collapsed: true, edge: 'false', toc: 'true', inert: true });
  await page.evaluate(() => import('/core/state.js').then(({ app }) => { app.tocCollapsed = false; }).then(() => import('/frame/theme.js')).then(({ applyLayout }) => applyLayout()));
  assert.deepEqual(await state(), { collapsed: false, edge: 'true', toc: 'false', inert: false });
});
