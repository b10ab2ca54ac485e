import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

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
