// The page served as in the tests, opened in WebKitGTK's MiniBrowser through
// a WebKitWebDriver already listening (WEBDRIVER, by default port 4455).
import { Builder } from 'selenium-webdriver';
import { existsSync } from 'node:fs';
import { startServer } from '../tests/page/harness.mjs';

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
