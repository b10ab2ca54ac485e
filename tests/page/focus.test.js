import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const DOC = [
  '# Title',
  'First paragraph.',
  ...Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${'with some words '.repeat(8)}`),
  '## Prompt',
  'A quiet reading room at dawn, tall windows with soft mist outside, a wooden desk with an open notebook, warm light.',
  'Calm muted colours, gentle film grain, wide shot, soft shadows on the floor.',
  '## End',
  'Last words.',
].join('\n\n');

async function open(options = {}) {
  const opened = await openPage(env, { ...options, storage: { 'quorvale.welcomed': '1', ...options.storage } });
  await opened.page.evaluate(() => import('/reader/reader.js'));
  return opened;
}

const show = (page, md) => page.evaluate((md) => import('/reader/reader.js').then((m) => m.render(md, 'f.md')), md);

const state = (page) => page.evaluate(async () => {
  const { app } = await import('/core/state.js');
  const prose = document.getElementById('prose');
  const lit = [...prose.querySelectorAll('.is-focus')];
  return {
    focus: app.focus,
    stored: localStorage.getItem('quorvale.focus'),
    proseOn: prose.classList.contains('focus-on'),
    body: document.body.classList.contains('is-focus'),
    pressed: document.getElementById('btnFocus').getAttribute('aria-pressed'),
    toggle: document.getElementById('btnFocus').classList.contains('active-toggle'),
    lit: lit.map((el) => el.textContent.slice(0, 20)),
    litIsBlock: lit.every((el) => el.parentElement === prose && el.classList.contains('block')),
  };
});

// Scrolls so that the n-th paragraph fills the band from 35% to 55% of the
// view; answers the start of its text.
const bandOn = (page, n) => page.evaluate((n) => {
  const wrap = document.getElementById('readerWrap');
  const p = document.querySelectorAll('#prose > p.block')[n];
  const top = p.getBoundingClientRect().top - wrap.getBoundingClientRect().top + wrap.scrollTop;
  wrap.scrollTop = top - wrap.clientHeight * 0.4;
  return p.textContent.slice(0, 20);
}, n);

const OFF = { focus: false, stored: '0', proseOn: false, body: false, pressed: 'false', toggle: false, lit: [], litIsBlock: true };

test('the focus button switches the mode; the first block is lit and the rest dimmed; it persists', async () => {
  const { page, context, errors } = await open();
  await show(page, DOC);
  await page.click('#btnFocus');
  const on = await state(page);
  assert.deepEqual(on, { focus: true, stored: '1', proseOn: true, body: true, pressed: 'true', toggle: true, lit: ['Title'], litIsBlock: true });
  // The dimming fades in; wait for it to settle rather than for a guessed time.
  await page.waitForFunction(() => getComputedStyle(document.querySelectorAll('#prose > .block')[1]).opacity === '0.34');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#prose > .block')).opacity), '1');

  // Another document: its first block is lit anew.
  await page.evaluate(() => { document.getElementById('readerWrap').scrollTop = 0; });
  await show(page, '# Other\n\nText');
  assert.deepEqual((await state(page)).lit, ['Other']);

  // A new launch with the stored "1" starts in focus mode.
  const again = await context.newPage();
  await again.goto(env.url + 'index.html');
  await again.evaluate(() => import('/reader/reader.js').then((m) => m.render('# Again\n\ntext', 'a.md')));
  assert.deepEqual((await state(again)).lit, ['Again']);

  await page.click('#btnFocus');
  assert.deepEqual(await state(page), OFF, 'switching off removes every mark');
  assert.deepEqual(errors, []);
});

test('the lit block follows the pointer (a copy block as a whole) and the scroll band', async () => {
  const { page } = await open({ storage: { 'quorvale.focus': '1' } });
  await show(page, DOC);
  const inCopy = await page.evaluate(() => !!document.querySelector('#prose > .copy-block.block > p'));
  assert.ok(inCopy, 'the prompt paragraphs sit in a copy block');
  await page.evaluate(() => document.querySelector('#prose > .copy-block').scrollIntoView({ block: 'center' }));
  // The scroll lights the block in the band when the engine reports it; the
  // pointer comes after that report, as a reader's would.
  await page.waitForFunction(() => !document.querySelector('#prose > .block').classList.contains('is-focus'));
  await page.hover('#prose > .copy-block > p:last-of-type');
  const lit = await page.evaluate(() => [...document.querySelectorAll('#prose .is-focus')].map((el) => el.className));
  assert.equal(lit.length, 1);
  assert.match(lit[0], /copy-block/);

  // Scroll so that a paragraph fills the band from 35% to 55% of the view.
  const target = await bandOn(page, 12);
  await page.waitForFunction((target) => document.querySelector('#prose .is-focus')?.textContent.startsWith(target), target);
  assert.deepEqual((await state(page)).lit, [target]);
});

test('exits: right-click, the exit button on narrow windows, long press; not Escape', async () => {
  const { page } = await open({ storage: { 'quorvale.focus': '1' }, viewport: { width: 700, height: 800 } });
  await show(page, DOC);
  assert.equal((await state(page)).focus, true);
  assert.equal(await page.isVisible('#focusExit'), true, 'narrow window shows the exit button');
  await page.keyboard.press('Escape');
  assert.equal((await state(page)).focus, true, 'Escape keeps the mode');
  await page.click('#focusExit');
  assert.deepEqual(await state(page), OFF);
  assert.equal(await page.isVisible('#focusExit'), false);

  const rightClick = () => page.evaluate(() => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    document.querySelector('#prose p').dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(await rightClick(), false, 'mode off: the context menu opens');
  await page.click('#btnFocus');
  assert.equal(await rightClick(), true);
  assert.equal((await state(page)).focus, false);

  // The long press is a 600ms timer: the page's clock is driven by hand.
  // Installed, the clock runs on until paused, for as long as a busy machine
  // takes to answer: the pause is set far enough ahead to be still to come.
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(600000);
  const touch = (type, x, y) => page.evaluate(([type, x, y]) => {
    const target = document.querySelector('#prose p');
    // WebKit's Touch has no constructor: it makes touches and their lists
    // through the document, as Chromium no longer does.
    const made = !!document.createTouch;
    const point = made ? document.createTouch(window, target, 1, x, y, x, y) : new Touch({ identifier: 1, target, clientX: x, clientY: y });
    const list = (...points) => (made ? document.createTouchList(...points) : points);
    target.dispatchEvent(new TouchEvent(type, { bubbles: true, touches: type === 'touchend' ? list() : list(point), changedTouches: list(point) }));
  }, [type, x, y]);
  await page.click('#btnFocus');
  await touch('touchstart', 100, 100);
  await touch('touchmove', 111, 100);
  await page.clock.runFor(700);
  assert.equal((await state(page)).focus, true, 'a press that moved 11px is not a long press');
  await touch('touchend', 111, 100);
  await touch('touchstart', 100, 100);
  await touch('touchmove', 108, 106);
  await page.clock.runFor(599);
  assert.equal((await state(page)).focus, true, 'not yet at 599ms');
  await page.clock.runFor(1);
  assert.deepEqual(await state(page), OFF, 'held still for 600ms');
  await touch('touchend', 100, 100);

  // The start page disables the focus button: in a narrow window the exit
  // button is then the way out.
  await page.click('#btnFocus');
  await show(page, '');
  assert.equal(await page.isDisabled('#btnFocus'), true);
  assert.equal(await page.isVisible('#focusExit'), true, 'start page with the mode on still shows the exit button');
  await page.click('#focusExit');
  assert.deepEqual(await state(page), OFF);
});

test('auxiliary windows start with the mode off and never store it', async () => {
  const doc = { id: 'f1', name: 'a.md', content: '# A\n\ntext', lang: 'en', theme: 'light', reading: 'default', tone: 'cool', font: 'sans', size: 16, path: '' };
  const { page } = await open({ role: 'float', aux: { document: doc }, storage: { 'quorvale.focus': '1' } });
  await show(page, '# A\n\ntext');
  const s = await state(page);
  assert.equal(s.focus, false);
  assert.equal(s.stored, '1');
  assert.deepEqual(s.lit, []);
});

// Every block lit from the jump on, in order, until the hold ends.
async function litDuringJump(page, entry) {
  await page.evaluate(() => {
    window.__lit = [];
    new MutationObserver((records) => {
      for (const r of records) {
        const gained = r.target.classList.contains('is-focus') && !/\bis-focus\b/.test(r.oldValue ?? '');
        if (gained) window.__lit.push(r.target.textContent.slice(0, 20));
      }
    }).observe(document.getElementById('prose'), { subtree: true, attributeFilter: ['class'], attributeOldValue: true });
  });
  await page.click(entry);
  // The wait's check must answer at once: a promise would count as true.
  await page.evaluate(() => import('/reader/focus.js').then((m) => { window.__focus = m; }));
  await page.waitForFunction(() => !window.__focus.focusHeld());
  return page.evaluate(() => window.__lit);
}

test('an outline jump lights the heading block and keeps it lit until its scroll arrives', async () => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    const { page } = await open({ storage: { 'quorvale.focus': '1' }, reducedMotion });
    await show(page, DOC);
    const lit = await litDuringJump(page, '#tocList a[href*="prompt"]');
    assert.deepEqual(lit, ['Prompt'], `${reducedMotion}: nothing passing the band takes the light`);
    // Afterwards the scroll band leads again.
    await page.evaluate(() => { document.getElementById('readerWrap').scrollTop = 0; });
    await page.waitForFunction(() => !document.querySelector('#prose h2').classList.contains('is-focus'));
  }
});

test('switched on part-way down, the block being read is lit at once', async () => {
  const { page } = await open();
  await show(page, DOC);
  const target = await bandOn(page, 20);
  await page.click('#btnFocus');
  assert.deepEqual((await state(page)).lit, [target]);
  // At the very top the first block is the one being read.
  await page.click('#btnFocus');
  await page.evaluate(() => { document.getElementById('readerWrap').scrollTop = 0; });
  await page.click('#btnFocus');
  assert.deepEqual((await state(page)).lit, ['Title']);
});
