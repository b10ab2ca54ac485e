// The reader's render in headless Chromium on generated documents: first
// screen painted, whole document made and painted, the longest gap between
// frames after the first screen, and the script heap after the render. Run
// it on two sizes of one shape to see whether the work grows linearly.
//
//   node bench/progressive.mjs [shape:BYTES ...] [--runs N] [--one-shot]
//   (default: changelog:1000000 changelog:10000000)
import { SHAPES } from './fixtures.mjs';
import { MEASURE } from './measure.mjs';
import { startServer, launchBrowser } from '../tests/page/harness.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 3;
// --one-shot: the whole text in one task, as before slices were made.
const oneShotAt = args.indexOf('--one-shot');
const ONE_SHOT = oneShotAt >= 0 && !!args.splice(oneShotAt, 1);
const inputs = (args.length ? args : ['changelog:1000000', 'changelog:10000000']).map((arg) => {
  const [shape, bytes] = arg.split(':');
  if (!SHAPES[shape] || !(Number(bytes) > 0)) {
    console.error(`usage: node bench/progressive.mjs [${Object.keys(SHAPES).join('|')}:BYTES ...] [--runs N]`);
    process.exit(2);
  }
  return [arg, SHAPES[shape](Number(bytes))];
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  console.log(`medians of ${RUNS} runs (headless Chromium${ONE_SHOT ? ', one-shot render' : ''}): ms, heap in MiB`);
  for (const [label, md] of inputs) {
    const rows = [];
    for (let run = 0; run < RUNS; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript(() => localStorage.setItem('quorvale.welcomed', '1'));
      const page = await context.newPage();
      await page.goto(`${url}index.html`);
      rows.push(await page.evaluate(`(async (source) => {
        const { render, making } = await import('/reader/reader.js');
        if (${ONE_SHOT}) making.from = Infinity;
        const result = await (${MEASURE})((md) => render(md, 'bench.md'), source);
        const stats = making.stats || { slices: 0, scriptMs: 0, longestMs: 0, finishMs: 0 };
        return { ...result, ...stats, heap: (performance.memory?.usedJSHeapSize ?? 0) / 1048576 };
      })(${JSON.stringify(md)})`));
      await context.close();
    }
    const med = (key) => Math.round(median(rows.map((r) => r[key])));
    console.log(`${label.padEnd(24)} ${`${Math.round(md.length / 1024)} KiB`.padStart(10)}  first ${med('first')}  whole ${med('whole')}  stall ${med('stall')}  heap ${med('heap')}  (slices ${med('slices')}, their script ${med('scriptMs')}, longest ${med('longestMs')}, finish ${med('finishMs')})`);
  }
} finally {
  await browser.close();
  server.close();
}
