import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, startServer, contentPolicy, ENGINE } from './harness.mjs';
import { launchWebKit } from './webkit.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

test('the page loads as a browser page and inside the shell', async () => {
  const browser = await openPage(env);
  assert.equal(await browser.page.evaluate(() => document.documentElement.dataset.shell), 'browser');
  const shell = await openPage(env, { role: 'main' });
  assert.equal(await shell.page.evaluate(() => document.documentElement.dataset.shell), 'native');
  assert.deepEqual([...browser.errors, ...shell.errors], []);
});

// The harness's own waits: under a paused clock the page's timers and Date
// stand still, and a wait that is never met must still end, as a failure.
test('a wait that is never met ends at its timeout, on a paused clock too', async () => {
  const { page } = await openPage(env, { pausedClock: true });
  await assert.rejects(page.waitForFunction(() => false, null, { timeout: 2000 }), /Timeout|timed out/i);
  await assert.rejects(page.waitForSelector('#no-such-element', { timeout: 2000 }), /Timeout|timed out/i);
  assert.equal(await page.evaluate(() => 1 + 1), 2);
});

// A predicate may answer a promise (an import, an await): the wait goes by
// what it settles to, not by the promise itself, which is always truthy.
test('a wait whose predicate answers a promise ends on what the promise settles to', async () => {
  const { page } = await openPage(env);
  await assert.rejects(page.waitForFunction(async () => false, null, { timeout: 2000 }), /Timeout|timed out/i);
  await page.evaluate(() => { window.__tries = 0; });
  const third = await page.waitForFunction(async (want) => { window.__tries += 1; return window.__tries >= want && window.__tries; }, 3);
  assert.equal(await third.jsonValue(), 3);
  await assert.rejects(page.waitForFunction(() => Promise.reject(new Error('no answer here'))), /no answer here/);
});

// WebKit's contexts take turns in kept browser sessions, each served from a
// port of its own: one whose port comes round again must not find the
// storage an earlier context left there.
test('a context whose port comes round again starts with only its own storage', {
  skip: ENGINE === 'webkit' ? false : 'every Chromium context is a fresh profile',
}, async () => {
  const offers = [];
  const browser = launchWebKit({
    baseUrl: env.url,
    policy: contentPolicy(),
    // The first context's port is offered once more, to the next one.
    startServer: async (options) => {
      const served = await startServer({ ...options, port: offers.length === 1 ? offers[0] : 0 });
      offers.push(Number(new URL(served.url).port));
      return served;
    },
  });
  try {
    const lang = async (storage) => {
      const { page, context } = await openPage({ url: env.url, browser }, { storage });
      const seen = await page.evaluate(() => [localStorage.getItem('quorvale.lang'), localStorage.getItem('quorvale.left')]);
      await page.evaluate(() => localStorage.setItem('quorvale.left', 'yes'));
      await context.close();
      return seen;
    };
    assert.deepEqual(await lang({ 'quorvale.lang': 'zh' }), ['zh', null]);
    assert.deepEqual(await lang({ 'quorvale.lang': 'en' }), ['en', null]);
    assert.equal(offers[1], offers[0], 'the port came round again');
  } finally {
    await browser.close();
  }
});

// A box over the whole page, holding `html`.
function cover(page, html) {
  return page.evaluate((html) => {
    const box = document.createElement('div');
    box.id = 'cover';
    box.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff;font:20px/1.5 sans-serif;padding:40px';
    box.innerHTML = html;
    document.body.append(box);
  }, html);
}

// The harness's clicks: each click is one of its own, and a double click is
// one double click, however long the page takes over the presses (on a busy
// machine the second press of a pair can come after the double-click time).
test('clicks count as the test made them, also when the page is slow to take a press', async () => {
  const { page } = await openPage(env);
  await cover(page, '<p id="words">Alpha beta gamma</p><button id="again" type="button">Again</button>');
  await page.evaluate(() => {
    window.__details = [];
    let slow = true;
    document.getElementById('cover').addEventListener('click', (event) => {
      window.__details.push(event.detail);
      // The first press answered late, as a busy machine does.
      for (const end = performance.now() + (slow ? 700 : 0); performance.now() < end;);
      slow = false;
    });
  });
  const word = await (await page.$('#words')).boundingBox();
  await page.mouse.dblclick(word.x + 8, word.y + word.height / 2);
  assert.equal(await page.evaluate(() => getSelection().toString().trim()), 'Alpha');
  assert.ok(Math.max(...await page.evaluate(() => window.__details)) <= 2, 'no triple click');

  await page.evaluate(() => { window.__details = []; });
  await page.click('#again');
  await page.click('#again');
  assert.deepEqual(await page.evaluate(() => window.__details), [1, 1]);
});

// Other windows open and close over a test's page (other files in the lane,
// floating readers): what the test hovered keeps its hover.
test('a hover lasts while other windows open and close over the page', async () => {
  const { page } = await openPage(env);
  await cover(page, '<p id="words">Alpha beta gamma</p>');
  await page.hover('#words');
  const hovered = () => page.evaluate(() => document.getElementById('words').matches(':hover'));
  assert.equal(await hovered(), true);
  for (const colorScheme of ['dark', 'light']) {
    const other = await openPage(env, { colorScheme, reducedMotion: 'reduce' });
    await other.context.close();
    assert.equal(await hovered(), true, `after a ${colorScheme} window`);
  }
});
