// Time to first paint of a large Markdown document in headless Chromium:
// the whole render pipeline as the reader runs it (parse, sanitise, insert
// the sanitised nodes, enhance) against the floor, the library's plain HTML
// of the same text painted in a bare page.
//
//   node bench/render.mjs [file.md ...] [--runs N]
//
// Without files it uses the large changelogs this machine carries.
import { existsSync, readFileSync } from 'node:fs';
import vm from 'node:vm';
import { startServer, launchBrowser } from '../tests/page/harness.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 5;
const DEFAULTS = [
  '/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md',
  '/root/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/share/doc/rust/html/releases.md',
];
const files = (args.length ? args : DEFAULTS).filter((file) => existsSync(file));
if (!files.length) {
  console.error('No Markdown file found: pass one on the command line.');
  process.exit(1);
}

// The library exactly as the page ships it, without the page's extensions.
const context = vm.createContext({});
vm.runInContext(readFileSync(new URL('../page/vendor/marked.min.js', import.meta.url), 'utf8'), context);
const plainMarked = context.marked;

const floorPage = (html) => `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head><body>${html}</body></html>`;

const oursPage = (md) => `<!doctype html><html data-theme="light"><head><meta charset="utf-8"><title>ours</title>
<link rel="stylesheet" href="render/render.css"></head><body>
<article class="prose" id="prose"></article>
<script type="application/json" id="source">${JSON.stringify(md).replace(/</g, '\\u003c')}</script>
<script type="module">
import { parseToFragment, enhance } from './render/pipeline.js';
const md = JSON.parse(document.getElementById('source').textContent);
const root = document.getElementById('prose');
const t0 = performance.now();
const parsed = parseToFragment(md);
const t1 = performance.now();
root.replaceChildren(parsed.fragment);
const t2 = performance.now();
enhance(root, { source: md });
const t3 = performance.now();
window.__split = { start: t0, parse: t1 - t0, insert: t2 - t1, enhance: t3 - t2 };
</script></body></html>`;

async function firstPaint(browser, url, routes) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  for (const [path, body] of routes) {
    await ctx.route(url + path, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body }));
  }
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url + routes[0][0], { timeout: 600000 });
  const handle = await page.waitForFunction(() => {
    const fcp = performance.getEntriesByName('first-contentful-paint')[0];
    return fcp ? { fcp: fcp.startTime, split: window.__split || null } : null;
  }, null, { timeout: 600000, polling: 50 });
  const result = await handle.jsonValue();
  await ctx.close();
  if (errors.length) throw errors[0];
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${Math.round(value)} ms`.padStart(9);

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  console.log(`first contentful paint, median of ${RUNS} runs (headless Chromium)`);
  console.log(`${'document'.padEnd(34)} ${'size'.padStart(8)} ${'floor'.padStart(9)} ${'pipeline'.padStart(9)} ${'ratio'.padStart(6)}   pipeline: script start / parse+sanitise / insert / enhance`);
  for (const file of files) {
    const md = readFileSync(file, 'utf8');
    const floorHtml = plainMarked.parse(md);
    const floor = [];
    const ours = [];
    for (let i = 0; i < RUNS; i += 1) {
      floor.push((await firstPaint(browser, url, [['bench-floor.html', floorPage(floorHtml)]])).fcp);
      ours.push(await firstPaint(browser, url, [['bench-ours.html', oursPage(md)]]));
    }
    const floorMs = median(floor);
    const oursMs = median(ours.map((r) => r.fcp));
    const split = ['start', 'parse', 'insert', 'enhance'].map((key) => Math.round(median(ours.map((r) => r.split[key])))).join(' / ');
    const name = file.split('/').slice(-2).join('/');
    console.log(`${name.slice(-34).padEnd(34)} ${`${Math.round(md.length / 1024)} KB`.padStart(8)} ${ms(floorMs)} ${ms(oursMs)} ${`${(oursMs / floorMs).toFixed(2)}x`.padStart(6)}   ${split} ms`);
  }
} finally {
  await browser.close();
  await new Promise((resolve) => server.close(resolve));
}
