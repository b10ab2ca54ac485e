import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, calls } from './harness.mjs';
import { holdWash } from './fixtures/wash.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const LONG = `# Long\n\n${'A paragraph of text that fills the page.\n\n'.repeat(200)}`;

async function spyTransitions(page) {
  await page.evaluate(() => {
    window.__vt = 0;
    const real = document.startViewTransition?.bind(document);
    document.startViewTransition = (fn) => { window.__vt += 1; return real ? real(fn) : fn(); };
  });
}

test('reduced motion: no transitions, no animations, no theme wash, immediate scrolling, no dialog exit', async () => {
  const { page, errors } = await openPage(env, { reducedMotion: 'reduce', storage: { 'quorvale.content': LONG, 'quorvale.reading': 'default' } });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  const styles = await page.evaluate(() => {
    const pick = (sel) => { const s = getComputedStyle(document.querySelector(sel)); return [s.transitionDuration, s.animationName]; };
    return [pick('#btnOpen'), pick('.toast'), pick('.main-area'), pick('.reader')];
  });
  for (const [duration, animation] of styles) {
    assert.match(duration, /^0s(, 0s)*$/);
    assert.equal(animation, 'none');
  }
  await spyTransitions(page);
  await page.click('#btnTheme');
  assert.equal(await page.evaluate(() => window.__vt), 0);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.click('#btnScrollBottom');
  const scrolled = await page.evaluate(() => { const w = document.getElementById('readerWrap'); return w.scrollTop + w.clientHeight >= w.scrollHeight - 1; });
  assert.equal(scrolled, true, 'the jump is done within the click');
  await page.click('#btnSettings');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('settingsModal').className), 'modal-backdrop');
  assert.deepEqual(errors, []);
});

test('with motion allowed the theme washes out from its button', async () => {
  const { page } = await openPage(env, { role: 'main', storage: { 'quorvale.welcomed': '1', 'quorvale.reading': 'default' } });
  await spyTransitions(page);
  await page.click('#btnTheme');
  assert.equal(await page.evaluate(() => window.__vt), 1);
  const vars = await page.evaluate(() => {
    const s = document.documentElement.style;
    const b = document.getElementById('btnTheme').getBoundingClientRect();
    return { x: s.getPropertyValue('--vt-x'), y: s.getPropertyValue('--vt-y'), r: parseFloat(s.getPropertyValue('--vt-r')), cx: b.left + b.width / 2, cy: b.top + b.height / 2 };
  });
  assert.equal(vars.x, `${vars.cx}px`);
  assert.equal(vars.y, `${vars.cy}px`);
  assert.ok(Math.abs(vars.r - Math.hypot(Math.max(vars.cx, 1280 - vars.cx), Math.max(vars.cy, 800 - vars.cy))) < 0.01);
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.theme')), 'dark');
  assert.equal(await page.getAttribute('#btnTheme', 'data-icon'), 'sun');
});

test('a click during the theme wash lands on what is under the pointer', async () => {
  const { page } = await openPage(env, { role: 'main', storage: { 'quorvale.welcomed': '1', 'quorvale.reading': 'default' } });
  await page.evaluate(holdWash);
  await page.evaluate(() => {
    window.__clicks = [];
    addEventListener('click', (e) => window.__clicks.push(e.target.closest('[id]')?.id ?? ''), true);
  });
  await page.click('#btnTheme');
  await page.waitForFunction(() => window.__wash === 'playing');
  const box = await page.locator('#btnSettings').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await page.evaluate(() => window.__clicks.at(-1)), 'btnSettings');
  await page.waitForFunction(() => document.getElementById('settingsModal').classList.contains('on') && window.__wash === 'ended');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
});

test('the window edge takes the colour along the top of the page, once per change', async () => {
  const { page } = await openPage(env, { role: 'main', storage: { 'quorvale.welcomed': '1', 'quorvale.reading': 'default' } });
  const colours = async () => (await calls(page, 'set_window_edge')).map((c) => c.args.color);
  const edgeIs = (colour) => page.waitForFunction((colour) => window.__standIn.calls
    .filter((c) => c.command === 'set_window_edge').at(-1)?.args.color === colour, colour);
  await edgeIs('#f4f4f4');
  assert.deepEqual(await colours(), ['#f4f4f4']);
  await page.evaluate(() => import('/frame/theme.js').then(({ applyTheme }) => applyTheme()));
  await page.waitForTimeout(500);
  assert.deepEqual(await colours(), ['#f4f4f4'], 'same colour, nothing sent');
  await page.click('#btnTheme');
  await edgeIs('#1f1f1f');
  // Transparent bar: the nearest ancestor with enough opacity decides.
  const read = (css) => page.evaluate(async (css) => {
    const bar = document.querySelector('.topbar');
    bar.style.background = css.bar;
    document.body.style.background = css.body;
    document.documentElement.style.background = css.root;
    const { readWindowEdge } = await import('/frame/edge.js');
    readWindowEdge();
  }, css);
  await read({ bar: 'transparent', body: 'rgba(255, 0, 0, 0.5)', root: 'rgba(0, 0, 255, 0.51)' });
  assert.equal((await colours()).at(-1), '#0000ff');
  const count = (await colours()).length;
  await read({ bar: 'transparent', body: 'transparent', root: 'transparent' });
  assert.equal((await colours()).length, count, 'no colour at all: nothing sent');
});

test('a floating reader reads its edge colour from its title strip', async () => {
  const float = await openPage(env, { role: 'float', aux: { document: { id: 'f', name: 'a.md', content: 'x', lang: 'en', theme: 'dark', reading: 'default', tone: 'cool', font: 'sans', size: 16, path: '' } } });
  await float.page.evaluate(() => { document.getElementById('floatTitle').style.background = 'rgb(1, 2, 3)'; });
  await float.page.evaluate(() => import('/frame/edge.js').then(({ readWindowEdge }) => readWindowEdge()));
  assert.deepEqual((await calls(float.page, 'set_window_edge')).map((c) => c.args.color).at(-1), '#010203');
});
