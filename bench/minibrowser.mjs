// The page served as in the tests, opened in WebKitGTK's MiniBrowser through
// a WebKitWebDriver already listening (WEBDRIVER, by default port 4455).
import { Builder } from 'selenium-webdriver';
import { existsSync } from 'node:fs';
import { startServer, launchBrowser } from '../tests/page/harness.mjs';

export const BINARY = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DRIVER = process.env.WEBDRIVER || 'http://127.0.0.1:4455';

// Answers { driver, close() } with the page loaded and the script timeout set.
export async function openPageInMiniBrowser(scriptTimeoutMs) {
  if (!existsSync(BINARY)) throw new Error(`needs ${BINARY}`);
  // Served without the content policy: the benches load fresh copies of the
  // library with Function, which the policy rightly forbids in the page.
  const { server, url } = await startServer({ policy: null });
  const driver = await new Builder().usingServer(DRIVER).withCapabilities({
    browserName: 'MiniBrowser',
    'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation'] },
  }).build();
  await driver.get(`${url}index.html`);
  await driver.manage().setTimeouts({ script: scriptTimeoutMs });
  return {
    driver,
    async close() {
      await driver.quit();
      server.close();
    },
  };
}

// The same page in headless Chromium, with `storage` written before it
// starts: answers { page, close() }.
export async function openPageInChromium(storage = { 'quorvale.welcomed': '1', 'quorvale.lang': 'en' }) {
  const { server, url } = await startServer();
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript((storage) => {
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  await page.goto(`${url}index.html`);
  return {
    page,
    async close() {
      await browser.close();
      server.close();
    },
  };
}
