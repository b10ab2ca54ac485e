// PDF export benchmark: `prepare_pdf` in the real program, from the call to
// the PDF bytes in the page (layout window, print, corners, read back),
// against the floor: WebKitGTK's bare print of marked's HTML of the same
// text (start, load and print), and headless Chromium's print of that HTML.
// Medians of a few runs, side by side.
//
//   xvfb-run -a dbus-run-session -- node bench/export.mjs [shape:BYTES]   (default prose:1000000)
import { writeFileSync, mkdtempSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { marked } from 'marked';
import { startProgram, inPage, waitFor } from '../tests/e2e/driver.mjs';
import { SHAPES } from './fixtures.mjs';

const [shape, bytes] = (process.argv[2] || 'prose:1000000').split(':');
const text = SHAPES[shape](Number(bytes));
const RUNS = Number(process.env.RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dir = mkdtempSync(join(tmpdir(), 'quorvale-bench-export-'));

// The floor's page: the same HTML, plain styles, A4 margins from the print.
const html = join(dir, 'doc.html');
writeFileSync(html, `<!doctype html><meta charset="utf-8"><style>body{font:16px sans-serif;line-height:1.6}</style>${marked.parse(text)}`);
const bare = join(dir, 'bare_print');
const built = spawnSync('sh', ['-c', `cc -O2 -o "${bare}" bench/bare_print.c $(pkg-config --cflags --libs webkit2gtk-4.1)`], { encoding: 'utf8' });
if (built.status !== 0) throw new Error(built.stderr);

const floor = [];
for (let i = 0; i < RUNS; i += 1) {
  const run = spawnSync(bare, [html, join(dir, 'bare.pdf')], { encoding: 'utf8' });
  floor.push(Number(/total ([\d.]+)/.exec(run.stdout)[1]));
}
const pages = (file) => Number(/Pages:\s+(\d+)/.exec(spawnSync('pdfinfo', [file], { encoding: 'utf8' }).stdout)?.[1]);

const chromium = [];
for (let i = 0; i < RUNS; i += 1) {
  const start = process.hrtime.bigint();
  const run = spawnSync('chromium', ['--headless', '--no-sandbox', '--disable-gpu', `--print-to-pdf=${join(dir, 'chromium.pdf')}`, html], { encoding: 'utf8' });
  if (run.status === 0) chromium.push(Number(process.hrtime.bigint() - start) / 1e9);
}

const program = await startProgram();
const ours = [];
let ourPages = 0;
try {
  const { driver } = program;
  await waitFor(() => driver.executeScript('return document.documentElement.dataset.shell === "native"'), 60000, 'the page');
  await driver.manage().setTimeouts({ script: 600000 });
  const doc = { id: 'bench', name: 'bench.md', content: text, lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '' };
  for (let i = 0; i < RUNS; i += 1) {
    const result = await inPage(driver, async (d) => {
      const start = performance.now();
      const preview = await window.__BRIDGE__.core.invoke('prepare_pdf', { document: d, options: { size: 'A4', margin: 'normal', pages: true } });
      const seconds = (performance.now() - start) / 1000;
      window.__lastPdf = preview.bytes;
      return { seconds, size: preview.bytes.length };
    }, doc);
    ours.push(result.seconds);
    if (i === 0) {
      const bytesBack = await inPage(driver, () => window.__lastPdf);
      writeFileSync(join(dir, 'ours.pdf'), Buffer.from(bytesBack));
      ourPages = pages(join(dir, 'ours.pdf'));
    }
  }
} finally {
  await program.quit();
}

const row = (name, xs, n) => console.log(`${name.padEnd(34)} ${xs.length ? median(xs).toFixed(2).padStart(7) : '    n/a'} s  ${String(n ?? '').padStart(5)} pages`);
console.log(`${shape}:${bytes} (${(text.length / 1e6).toFixed(2)} MB), median of ${RUNS}`);
row('prepare_pdf -> PDF in the page', ours, ourPages);
row('bare WebKitGTK print (floor)', floor, pages(join(dir, 'bare.pdf')));
row('chromium --headless --print-to-pdf', chromium, chromium.length ? pages(join(dir, 'chromium.pdf')) : '');
console.log(`ratio to the floor: ${(median(ours) / median(floor)).toFixed(2)}x`);
