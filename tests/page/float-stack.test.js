// The floating reader's page: its layers, what it reports, the shell events
// it hears, pin and hand-off, and the layer menu.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls, emit } from './harness.mjs';
import { openFloatPage as openFloat, file } from './float-helpers.mjs';
import { toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const openFloatPage = (options) => openFloat(env, options);

function stackState(page) {
  return page.evaluate(() => ({
    dots: [...document.querySelectorAll('#stackDots .stack-dot')]
      .sort((a, b) => a.style.getPropertyValue('--d') - b.style.getPropertyValue('--d'))
      .map((dot) => dot.querySelector('.tip').textContent),
    colours: [...document.querySelectorAll('#stackDots .stack-dot')].map((dot) => dot.style.getPropertyValue('--c')),
    stacked: document.documentElement.classList.contains('stacked'),
    edgesHidden: document.getElementById('stackEdges').hidden,
    title: document.getElementById('floatTitle').textContent,
    shown: document.getElementById('prose')?.textContent.trim().split('\n')[0] ?? '',
  }));
}

const lastReport = async (page) => (await calls(page, 'float_report')).at(-1)?.args.layers;

test('a floating reader starts from its document, reports it and asks to be shown', async () => {
  const { page, errors } = await openFloatPage();
  assert.deepEqual(await lastReport(page), [{ id: 'first', path: '/n/first.md' }]);
  assert.deepEqual((await calls(page, 'set_float_title')).at(-1).args, { title: 'first.md' });
  const state = await stackState(page);
  assert.equal(state.stacked, false);
  assert.equal(state.edgesHidden, true);
  assert.equal(state.title, 'first.md');
  assert.equal(await page.evaluate(() => document.getElementById('btnPin').hidden), false);
  assert.deepEqual(errors, []);
});

// Every read of layout before the first frame lays out a page still being
// built, its text included, which the frame then lays out again: on a cold
// engine that was most of a reader's wait for its text.
const LAYOUT_READS = () => {
  window.__layoutReads = [];
  // The frame after the page's start: its modules have all run when main.js
  // marks it (a frame may come earlier, while they load).
  let framed = false;
  const mark = performance.mark.bind(performance);
  performance.mark = (name, ...rest) => {
    if (name === 'quorvale:modules') requestAnimationFrame(() => { framed = true; });
    return mark(name, ...rest);
  };
  const seen = (name) => {
    if (!framed) window.__layoutReads.push(`${name}: ${new Error().stack.split('\n').slice(2, 4).join(' < ')}`);
  };
  const reads = {
    Element: ['scrollTop', 'scrollLeft', 'scrollWidth', 'scrollHeight', 'clientWidth', 'clientHeight'],
    HTMLElement: ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft', 'innerText'],
  };
  for (const [type, names] of Object.entries(reads)) {
    for (const name of names) {
      const { get, ...rest } = Object.getOwnPropertyDescriptor(window[type].prototype, name);
      Object.defineProperty(window[type].prototype, name, { ...rest, get() { seen(name); return get.call(this); } });
    }
  }
  for (const [proto, name] of [[Element.prototype, 'getBoundingClientRect'], [Element.prototype, 'getClientRects'], [HTMLElement.prototype, 'focus']]) {
    const call = proto[name];
    proto[name] = function read(...args) { seen(name); return call.apply(this, args); };
  }
};

test('a floating reader reads no layout before the frame that shows its text, and then takes the focus', async () => {
  const content = Array.from({ length: 60 }, (_, i) => `## Part ${i}\n\n${'Words of the part. '.repeat(40)}`).join('\n\n');
  const { context } = await openFloatPage({ document: { content } });
  await context.addInitScript(LAYOUT_READS);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(`${env.url}index.html`);
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'float_ready'));
  await page.waitForFunction(() => document.activeElement?.id === 'readerWrap');
  assert.ok(await page.evaluate(() => document.getElementById('prose').textContent.includes('Part 59')));
  assert.deepEqual(await page.evaluate(() => window.__layoutReads), []);
  assert.deepEqual(errors, []);
});

test('layers are added, raised by id or path, refused past five, and given free colours', async () => {
  const { page, errors } = await openFloatPage();
  for (const id of ['b', 'c', 'd', 'e']) await emit(page, 'quorvale://float-add', { file: file(id) });
  await page.waitForFunction(() => document.querySelectorAll('#stackDots .stack-dot').length === 5);
  let state = await stackState(page);
  assert.deepEqual(state.dots, ['e.md', 'd.md', 'c.md', 'b.md', 'first.md']);
  assert.equal(new Set(state.colours).size, 5);
  assert.equal(state.stacked, true);
  assert.deepEqual((await lastReport(page)).map((l) => l.id), ['e', 'd', 'c', 'b', 'first']);

  // Held by path (another id): raised, not added, even with five held.
  await emit(page, 'quorvale://float-add', { file: file('other', { path: '/n/b.md' }) });
  state = await stackState(page);
  assert.equal(state.dots[0], 'b.md');
  assert.equal(state.dots.length, 5);

  // A sixth is refused with the toast; the registry of a move is told.
  await emit(page, 'quorvale://float-add', { file: file('six'), from: 'float-sender' });
  assert.equal(await toastText(page), 'This floating window is full (5 layers max)');
  assert.equal((await stackState(page)).dots.length, 5);
  const back = (await calls(page, 'float_move_to')).at(-1).args;
  assert.equal(back.target, 'float-sender');
  assert.equal(back.back, true);
  assert.equal(back.document.id, 'six');
  assert.equal(back.document.content, '# six');

  // Removing the green layer frees green for the next one.
  const green = await page.evaluate(() => [...document.querySelectorAll('#stackDots .stack-dot')]
    .find((dot) => dot.style.getPropertyValue('--c') === '#6FCF97').querySelector('.tip').textContent);
  await page.evaluate((name) => import('/float/stack.js').then((m) => {
    const layer = m.stack.layers.find((l) => document.querySelector(`#stackDots [data-id="${l.id}"] .tip`).textContent === name);
    m.stackRemove(layer.id);
  }), green);
  await emit(page, 'quorvale://float-add', { file: file('g') });
  const colourOfG = await page.evaluate(() => [...document.querySelectorAll('#stackDots .stack-dot')]
    .find((dot) => dot.querySelector('.tip').textContent === 'g.md').style.getPropertyValue('--c'));
  assert.equal(colourOfG, '#6FCF97');
  assert.deepEqual(errors, []);
});

test('a layer that came back once and is refused again goes wherever the shell finds room', async () => {
  const { page } = await openFloatPage();
  for (const id of ['b', 'c', 'd', 'e']) await emit(page, 'quorvale://float-add', { file: file(id) });
  await emit(page, 'quorvale://float-add', { file: file('x'), back: true });
  const args = (await calls(page, 'float_move_to')).at(-1).args;
  assert.equal(args.target, null);
  assert.equal(args.back, true);
  // One opened from the main window (no sender) goes back there as a tab,
  // marked refused: a file handed over at launch has no tab to fall back on.
  const before = (await calls(page, 'float_move_to')).length;
  await emit(page, 'quorvale://float-add', { file: file('y') });
  assert.equal((await calls(page, 'float_move_to')).length, before);
  const handed = (await calls(page, 'float_to_main')).at(-1)?.args;
  assert.equal(handed?.refused, true);
  assert.deepEqual([handed.document.id, handed.document.content, handed.document.path], ['y', '# y', '/n/y.md']);
});

test('focus, target, drag and open events act on this window only', async () => {
  const { page, errors } = await openFloatPage();
  await emit(page, 'quorvale://float-add', { file: file('b') });
  await emit(page, 'quorvale://float-focus', { id: 'nope', path: '/N/FIRST.md' });
  assert.equal((await stackState(page)).dots[0], 'b.md', 'letter case counts in Linux paths');
  await emit(page, 'quorvale://float-focus', { id: 'first', path: '' });
  assert.equal((await stackState(page)).dots[0], 'first.md');

  await emit(page, 'quorvale://float-target', { label: 'float-first', on: true, full: true });
  const classes = () => page.evaluate(() => [...document.documentElement.classList].filter((c) => c.startsWith('stack-target')));
  assert.deepEqual(await classes(), ['stack-target', 'stack-target-full']);
  await emit(page, 'quorvale://float-target', { label: 'float-first', on: false });
  assert.deepEqual(await classes(), []);

  await emit(page, 'quorvale://float-drag', { label: 'float-other', over: true });
  assert.equal(await page.evaluate(() => document.getElementById('dropOverlay').classList.contains('on')), false);
  await emit(page, 'quorvale://float-drag', { label: 'float-first', over: true });
  assert.equal(await page.evaluate(() => document.getElementById('dropOverlay').classList.contains('on')), true);

  await emit(page, 'quorvale://float-open', { label: 'float-other', file: file('z') });
  assert.equal((await stackState(page)).dots.length, 2);
  await emit(page, 'quorvale://float-open', { label: 'float-first', file: file('z') });
  assert.equal((await stackState(page)).dots[0], 'z.md');
  await emit(page, 'quorvale://float-open', { label: 'float-first', error: 'File exceeds 32 MiB' });
  assert.equal(await toastText(page), 'Could not read file: File exceeds 32 MiB');
  assert.deepEqual(errors, []);
});

test('the pin follows the shell and the hand-off closes the front layer', async () => {
  const { page, errors } = await openFloatPage({ answers: { set_float_on_top: { error: 'no' } } });
  await page.click('#btnPin', { force: true });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'set_float_on_top'));
  assert.equal(await page.getAttribute('#btnPin', 'aria-pressed'), 'false');
  await page.evaluate(() => { window.__standIn.answers.set_float_on_top = null; });
  await page.click('#btnPin', { force: true });
  await page.waitForFunction(() => document.getElementById('btnPin').getAttribute('aria-pressed') === 'true');
  assert.equal(await page.getAttribute('#btnPin', 'aria-label'), 'Stop keeping on top');

  await emit(page, 'quorvale://float-add', { file: file('b') });
  await page.click('#btnToMain', { force: true });
  await page.waitForFunction(() => document.querySelectorAll('#stackDots .stack-dot').length < 2);
  const handed = (await calls(page, 'float_to_main')).at(-1).args.document;
  assert.equal(handed.id, 'b');
  assert.equal(handed.lang, 'en');
  assert.deepEqual((await stackState(page)).dots, ['first.md']);
  assert.deepEqual(await lastReport(page), [{ id: 'first', path: '/n/first.md' }]);

  // Handing off the only layer closes the window.
  await page.click('#btnToMain', { force: true });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'close_float_self'));
  await page.evaluate(() => { window.__standIn.answers.float_to_main = { error: 'Main window closed' }; });
  await page.click('#btnToMain', { force: true });
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'Could not read file: Main window closed');
  assert.deepEqual(errors, []);
});

test('the layer menu lists other windows, disables what cannot be done and applies the answer', async () => {
  const { page, errors } = await openFloatPage({
    answers: { float_list: [{ label: 'float-a', index: 1, count: 2 }, { label: 'float-c', index: 3, count: 5 }] },
  });
  await emit(page, 'quorvale://float-add', { file: file('b') });
  const menu = async () => {
    await page.click('#stackDots .stack-dot.front', { button: 'right', force: true });
    await page.waitForSelector('#stackMenu');
    return page.$$eval('#stackMenu > *', (els) => els.map((el) => (el.tagName === 'DIV' ? '--' : `${el.textContent}${el.disabled ? ' (off)' : ''}`)));
  };
  assert.deepEqual(await menu(), ['Close this layer', 'Close other layers', '--', 'Move to window 1 (2/5)',
    'Move to window 3 (5/5) (off)']);
  await page.evaluate(() => { window.__standIn.answers.float_move_to = 'full'; });
  await page.click('#stackMenu button:has-text("Move to window 1")');
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'This floating window is full (5 layers max)');
  assert.equal((await stackState(page)).dots.length, 2);

  await page.evaluate(() => { window.__standIn.answers.float_list = []; window.__standIn.answers.float_move_to = 'spawned'; });
  assert.deepEqual(await menu(), ['Close this layer', 'Close other layers', '--', 'Move to a new window']);
  await page.click('#stackMenu button:has-text("Move to a new window")');
  await page.waitForFunction(() => document.querySelectorAll('#stackDots .stack-dot').length === 1);
  assert.equal((await calls(page, 'float_move_to')).at(-1).args.target, null);
  assert.deepEqual(errors, []);
});
