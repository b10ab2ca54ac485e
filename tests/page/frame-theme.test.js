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

// A long text: enough elements that a palette switch reaches it block by block.
const LONG = Array.from({ length: 1200 }, (_, i) => `Line ${i} with a [link](#l${i}) and \`code ${i}\`.`).join('\n\n');
// Each case goes on from where the one before ended; its first change is a
// new palette for the same reading theme.
const PALETTE_CASES = [
  ['a day/night switch', [{ theme: 'dark' }], { theme: 'dark' }],
  ['switched back before the text has it', [{ theme: 'light' }, { theme: 'dark' }], { theme: 'dark' }],
  ['a tone change on top', [{ theme: 'light' }, { tone: 'paper' }], { theme: 'light', tone: 'paper' }],
  ['a reading theme on top', [{ theme: 'dark' }, { reading: 'grid' }], { theme: 'dark', tone: 'paper', reading: 'grid' }],
];

// What the palette shows: the text's colour scheme and the colours of the
// first and last lines, their links and their code.
const paletteLook = (page) => page.evaluate(() => {
  const prose = document.getElementById('prose');
  const look = (el) => { const s = getComputedStyle(el); return [s.color, s.backgroundColor]; };
  const line = (p) => [p, p.querySelector('a'), p.querySelector('code')].map(look);
  return {
    scheme: getComputedStyle(prose).colorScheme,
    first: line(prose.firstElementChild),
    last: line(prose.lastElementChild),
    left: prose.querySelectorAll('.palette-held, [style]:not([style=""])').length + (prose.getAttribute('style') ? 1 : 0),
  };
});

async function openText(text, state = {}) {
  const storage = { 'quorvale.content': text, 'quorvale.theme': state.theme ?? 'light', 'quorvale.tone': state.tone ?? 'cool', 'quorvale.reading': state.reading ?? 'default' };
  const opened = await openPage(env, { storage });
  await opened.page.waitForFunction((count) => document.getElementById('prose').childElementCount >= count
    && !document.getElementById('prose').classList.contains('hidden'), text === LONG ? 1200 : 2);
  return opened;
}

test('a long text takes a new palette a few blocks at a time, those in view first, and ends as a fresh page', async () => {
  const { page } = await openText(LONG);
  await page.evaluate(async () => { window.__palette = await import('/frame/palette.js'); });
  for (const [name, changes, end] of PALETTE_CASES) {
    const first = await page.evaluate(async (changes) => {
      const { app } = await import('/core/state.js');
      const { applyTheme } = await import('/frame/theme.js');
      const prose = document.getElementById('prose');
      const link = (p) => getComputedStyle(p.querySelector('a')).color;
      const before = link(prose.lastElementChild);
      const seen = [];
      for (const change of changes) {
        Object.assign(app, change);
        applyTheme();
        seen.push({ before, top: link(prose.firstElementChild), bottom: link(prose.lastElementChild) });
      }
      return seen[0];
    }, changes);
    assert.equal(first.bottom, first.before, `${name}: the end of the text keeps the old palette for now`);
    // What is copied meanwhile carries none of the palette the blocks wear.
    const copied = await page.evaluate(() => {
      const prose = document.getElementById('prose');
      getSelection().setBaseAndExtent(prose.firstElementChild, 0, prose.children[3], 1);
      const data = new DataTransfer();
      document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
      getSelection().removeAllRanges();
      return data.getData('text/html');
    });
    assert.match(copied, /Line 0 with/, name);
    assert.doesNotMatch(copied, /palette-held|--|color-scheme/, `${name}: ${copied.slice(0, 200)}`);
    assert.notEqual(first.top, first.bottom, `${name}: the line in view has the new palette at once`);
    await page.waitForFunction(() => window.__palette.palettesSettled(), null, { polling: 50 });
    // A fresh page in the same state: a short text has the same colours.
    const fresh = await openText('Line with a [link](#l) and `code`.\n\nLine with a [link](#l) and `code`.', end);
    assert.deepEqual(await paletteLook(page), { ...await paletteLook(fresh.page), left: 0 }, name);
    await fresh.page.context().close();
  }
  // A new text arriving while the old one takes a palette wears the new one.
  const short = 'Line with a [link](#l) and `code`.\n\nLine with a [link](#l) and `code`.';
  await page.evaluate(async (short) => {
    const { app } = await import('/core/state.js');
    const { applyTheme } = await import('/frame/theme.js');
    const { render } = await import('/reader/reader.js');
    Object.assign(app, { reading: 'default', theme: 'light' });
    applyTheme();
    Object.assign(app, { theme: 'dark' });
    applyTheme();
    await render(short, 'short.md');
  }, short);
  assert.ok(await page.evaluate(() => window.__palette.palettesSettled()), 'the hold ends with the text it held');
  const fresh = await openText(short, { theme: 'dark', tone: 'paper' });
  assert.deepEqual(await paletteLook(page), { ...await paletteLook(fresh.page), left: 0 }, 'a new text during a hold');
  await fresh.page.context().close();
});

// A face first asked for by a switch's style pass held that pass for about a
// second on a long text, and laid the whole text out again when it came.
test('once a text is shown, the faces of every other reading theme are on their way before any switch', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.content': DOC } });
  const families = ['Tinos', 'JetBrains Mono', 'Courier Prime', 'Quorvale Grid Sans', 'Quorvale Grid Display', 'Quorvale Grid Mono'];
  await page.waitForFunction((families) => {
    const faces = [...document.fonts].filter((face) => families.includes(face.family.replaceAll('"', '')));
    return new Set(faces.map((face) => face.family)).size === families.length && faces.every((face) => face.status !== 'unloaded');
  }, families);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.reading), 'default');
});
