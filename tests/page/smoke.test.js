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
