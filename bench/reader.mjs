// The reader in headless Chromium: how long `render` takes on long documents,
// how long until the next frame is painted, and what one reading-position
// update costs while scrolling (it runs once per animation frame).
//
//   node bench/reader.mjs [file.md ...] [--runs N]
//
// Without files it uses a generated document of 2000 blocks (1000 headings,
// 1000 paragraphs) and the Node changelog when the machine has it.
import { existsSync, readFileSync } from 'node:fs';
import { startServer, launchBrowser } from '../tests/page/harness.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 5;

function generated(sections) {
  const parts = [];
  for (let i = 0; i < sections; i += 1) {
    parts.push(`${'#'.repeat((i % 4) + 1)} Section ${i}`, `Paragraph ${i}: ${'words and more words '.repeat(12)}`);
  }
  return parts.join('\n\n');
}

const inputs = [['generated 2000 blocks', generated(1000)]];
const files = args.length ? args : ['/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md'];
for (const file of files) if (existsSync(file)) inputs.push([file, readFileSync(file, 'utf8')]);

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  for (const [label, md] of inputs) {
    const results = { render: [], paint: [], update: [], worst: [] };
    for (let run = 0; run < RUNS; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript(() => localStorage.setItem('quorvale.welcomed', '1'));
      const page = await context.newPage();
      await page.goto(`${url}index.html`);
      await page.evaluate(() => import('/reader/reader.js'));
      const r = await page.evaluate(async (md) => {
        const reader = await import('/reader/reader.js');
        const t0 = performance.now();
        reader.render(md, 'bench.md');
        const t1 = performance.now();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const t2 = performance.now();
        // Scroll through the document in 200 steps, one update each.
        const wrap = document.getElementById('readerWrap');
        const max = wrap.scrollHeight - wrap.clientHeight;
        const costs = [];
        for (let i = 0; i <= 200; i += 1) {
          wrap.scrollTop = (max * i) / 200;
          const s = performance.now();
          reader.updateReadingPosition();
          costs.push(performance.now() - s);
        }
        costs.sort((a, b) => a - b);
        return { render: t1 - t0, paint: t2 - t0, update: costs[100], worst: costs[costs.length - 1] };
      }, md);
      for (const key of Object.keys(results)) results[key].push(r[key]);
      await context.close();
    }
    const fmt = (ms) => `${ms.toFixed(ms < 10 ? 2 : 0)} ms`;
    console.log(`${label} (${(md.length / 1024).toFixed(0)} KB, median of ${RUNS}): render ${fmt(median(results.render))}, `
      + `first frame ${fmt(median(results.paint))}, position update ${fmt(median(results.update))} (worst ${fmt(median(results.worst))})`);
  }
} finally {
  await browser.close();
  server.close();
}
