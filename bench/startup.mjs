// Page start-up in headless Chromium: time from navigation start until the
// start-up sequence has run (the "quorvale:started" mark at the end of
// main.js), and until the first paint, as a browser page and as the main
// window with a kept document.
//
//   node bench/startup.mjs [--runs N]
import { startServer, launchBrowser } from '../tests/page/harness.mjs';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(args[runsAt + 1]) : 9;
const STAND_IN = fileURLToPath(new URL('../tests/page/stand-in-bridge.js', import.meta.url));
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const KEPT = `# Kept\n\n${'A paragraph of kept text for the reader.\n\n'.repeat(400)}`;
const cases = [
  ['browser, start page', {}, false],
  ['main window, start page', { 'quorvale.welcomed': '1' }, true],
  ['main window, kept document (400 blocks)', { 'quorvale.welcomed': '1', 'quorvale.content': KEPT, 'quorvale.filename': 'kept.md' }, true],
];

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  for (const [name, storage, shell] of cases) {
    const started = [];
    const painted = [];
    for (let i = 0; i < RUNS; i += 1) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript((storage) => { for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v); }, storage);
      if (shell) await context.addInitScript({ path: STAND_IN });
      const page = await context.newPage();
      await page.goto(url + 'index.html');
      await page.waitForFunction(() => performance.getEntriesByName('quorvale:started').length > 0);
      const t = await page.evaluate(() => ({
        started: performance.getEntriesByName('quorvale:started')[0].startTime,
        paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
      }));
      started.push(t.started);
      painted.push(t.paint);
      await context.close();
    }
    console.log(`${name}: start-up done ${median(started).toFixed(1)} ms, first contentful paint ${median(painted).toFixed(1)} ms (median of ${RUNS})`);
  }
} finally {
  await browser.close();
  server.close();
}
