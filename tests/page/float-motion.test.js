// The layer stack's motion, and how a dot dragged outside the window asks
// the shell to mark the reader under the pointer.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls, emit } from './harness.mjs';
import { openFloatPage, file } from './float-helpers.mjs';
import { toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// Every animation started from now on: [{on, keyframes, options}]
async function recordAnimations(page) {
  await page.evaluate(() => {
    window.__animations = [];
    const animate = Element.prototype.animate;
    Element.prototype.animate = function record(keyframes, options) {
      window.__animations.push({ on: this.id || this.className, keyframes, options });
      return animate.call(this, keyframes, options);
    };
  });
  return async () => page.evaluate(() => window.__animations.splice(0));
}

const EASE = 'cubic-bezier(.22,1,.36,1)';
const raiseFrom = (j) => [
  { transform: `translate(${11 * j}px, ${-7 * j}px)`, offset: 0 },
  { transform: `translate(${11 * j + 30}px, ${-7 * j}px)`, offset: 0.38 },
  { transform: 'none', offset: 1 },
];

test('a new layer slides in and its dot grows; a raise swings the reader from the layer\'s depth', async () => {
  const { page, errors } = await openFloatPage(env);
  const taken = await recordAnimations(page);
  await emit(page, 'quorvale://float-add', { file: file('b') });
  assert.deepEqual(await taken(), [
    { on: 'stack-dot', keyframes: [{ transform: 'scale(.4)', opacity: 0 }, { transform: 'scale(1)', opacity: 1 }],
      options: { duration: 420, delay: 120, easing: EASE, fill: 'backwards' } },
    { on: 'readerWrap', keyframes: [{ transform: 'translate(34px, -26px)', opacity: 0 }, { transform: 'none', opacity: 1 }],
      options: { duration: 520, easing: EASE } },
  ]);
  for (const id of ['c', 'd', 'e']) await emit(page, 'quorvale://float-add', { file: file(id) });
  await taken();
  const raise = (id) => page.evaluate((id) => import('/float/stack.js').then((m) => m.stackRaise(m.stackFind({ id }).id)), id);
  for (const [id, j] of [['first', 4], ['first', null], ['e', 1]]) {
    await raise(id);
    const motion = await taken();
    if (j === null) {
      assert.deepEqual(motion, [], 'the front layer does not move');
      continue;
    }
    assert.deepEqual(motion, [{ on: 'readerWrap', keyframes: raiseFrom(j), options: { duration: 560, easing: EASE } }]);
  }
  // Closing the front layer shows the next one with the raise of depth 1;
  // closing one behind only redraws.
  await page.evaluate(() => import('/float/stack.js').then((m) => m.stackRemove(m.stack.layers[0].id)));
  assert.deepEqual((await taken()).map((a) => a.keyframes), [raiseFrom(1)]);
  await page.evaluate(() => import('/float/stack.js').then((m) => m.stackRemove(m.stack.layers[2].id)));
  assert.deepEqual(await taken(), []);
  assert.deepEqual(errors, []);
});

test('with reduced motion nothing is animated', async () => {
  const { page } = await openFloatPage(env, { reducedMotion: 'reduce' });
  const taken = await recordAnimations(page);
  await emit(page, 'quorvale://float-add', { file: file('b') });
  await page.evaluate(() => import('/float/stack.js').then((m) => m.stackRaise(m.stack.layers[1].id)));
  assert.deepEqual(await taken(), []);
  // In seconds, written as each engine prints it (1e-05s or 0.00001s).
  assert.equal(await page.$eval('.stack-dot', (el) => parseFloat(getComputedStyle(el).transitionDuration.split(',')[0])), 0.00001);
});

// Drives one dot drag through pointer events at given page times (ms from
// the press), the page's clock standing still in between.
async function dragDot(page, context, steps) {
  await page.evaluate(() => {
    const dot = document.querySelector('#stackDots .stack-dot.front');
    const box = dot.getBoundingClientRect();
    window.__drag = (type, x, y) => dot.dispatchEvent(new PointerEvent(type, {
      bubbles: true, pointerId: 7, button: 0, clientX: x, clientY: y, screenX: x + 100, screenY: y + 40,
    }));
    window.__drag('pointerdown', box.x + 5, box.y + 5);
  });
  let now = 0;
  for (const [at, type, x, y] of steps) {
    if (at > now) await context.clock.runFor(at - now);
    now = at;
    await page.evaluate(([type, x, y]) => window.__drag(type, x, y), [type, x, y]);
  }
}

test('a drag outside asks for the mark at most every 70 ms, ends it on coming back, and drops on release outside', async () => {
  const { page, context } = await openFloatPage(env, { pausedClock: true });
  await emit(page, 'quorvale://float-add', { file: file('b') });
  const commands = async () => (await calls(page)).map((c) => c.command).filter((c) => /^float_(hover|drop)/.test(c));

  // Moving outside every 10 ms for 200 ms: at 0, 80 and 160 ms.
  const outside = Array.from({ length: 21 }, (_, i) => [i * 10, 'pointermove', -20 - i, 30]);
  await dragDot(page, context, [...outside, [210, 'pointermove', 40, 30], [220, 'pointerup', 40, 30]]);
  assert.deepEqual(await commands(), ['float_hover', 'float_hover', 'float_hover', 'float_hover_end']);
  const first = (await calls(page, 'float_hover'))[0].args;
  assert.deepEqual(first, { x: 80, y: 70 });

  // Released outside: a drop and no end. Over no reader with a single layer
  // the shell answers "single": the layer stays, with the hint.
  await page.evaluate(() => { window.__standIn.calls.length = 0; window.__standIn.answers.float_drop_layer = 'single'; });
  await dragDot(page, context, [[0, 'pointermove', -30, 30], [100, 'pointerup', -40, 30]]);
  assert.deepEqual(await commands(), ['float_hover', 'float_drop_layer']);
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'This window has only one layer. Just drag the window itself.');
  assert.equal(await page.$$eval('#stackDots .stack-dot', (els) => els.length), 2);
});
