// PDF export benchmark, in one run and side by side:
//   - `prepare_pdf` in the real program, from the call to the PDF bytes in
//     the page (layout window, print, corners, read back);
//   - the floor: WebKitGTK's bare print of marked's HTML of the same text
//     (start, load and print), and headless Chromium's print of that HTML;
//   - the preview: from a choice in the PDF dialog to its first page drawn by
//     pdf.js, and from the PDF's arrival in the page to that first page;
//   - the memory at the peak of an export (PSS summed over the program and
//     its web processes, sampled while it runs).
// Medians of a few runs.
//
//   xvfb-run -a dbus-run-session -- node bench/export.mjs [shape:BYTES]   (default prose:1000000)
//
// With PAGES=N (say 20000) it makes one export of a document of about N A4
// pages instead, and tells how it ends: the answer or its error text, the
// time, the peak memory and what is left in the preview folder.
import { writeFileSync, mkdtempSync, readdirSync, existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, makeHome, inPage, waitFor } from '../tests/e2e/driver.mjs';
import { SHAPES, floorHtml } from './fixtures.mjs';
import { pss } from './proc.mjs';

const RUNS = Number(process.env.RUNS || 3);
const PAGES = Number(process.env.PAGES || 0);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dir = mkdtempSync(join(tmpdir(), 'quorvale-bench-export-'));
const pages = (file) => Number(/Pages:\s+(\d+)/.exec(spawnSync('pdfinfo', [file], { encoding: 'utf8' }).stdout)?.[1]);

// The highest PSS seen while `work` runs.
async function peakWhile(pid, work) {
  let peak = pss(pid).mib;
  const timer = setInterval(() => { peak = Math.max(peak, pss(pid).mib); }, 250);
  try {
    const result = await work();
    return { result, peak: Math.max(peak, pss(pid).mib) };
  } finally {
    clearInterval(timer);
  }
}

const OPTIONS = { size: 'A4', margin: 'normal', pages: true };

async function exportOnce(driver, doc) {
  return inPage(driver, async (d, options) => {
    const start = performance.now();
    try {
      const preview = await window.__BRIDGE__.core.invoke('prepare_pdf', { document: d, options });
      window.__lastPdf = preview.bytes;
      return { seconds: (performance.now() - start) / 1000, size: preview.bytes.length };
    } catch (error) {
      return { seconds: (performance.now() - start) / 1000, error: String(error?.message || error) };
    }
  }, doc, OPTIONS);
}

// The PDF dialog on the open document: a size is chosen, and the time runs
// to the preview's first page drawn (and from the PDF's arrival to it).
async function previewOnce(driver, size) {
  return inPage(driver, async (size) => {
    const first = 'quorvale:pdf-preview-first-page';
    const answer = 'quorvale:pdf-preview-answer';
    performance.clearMarks(first);
    performance.clearMarks(answer);
    const start = performance.now();
    document.querySelector(`#pdfModal input[name="pdfSize"][value="${size}"]`).click();
    while (!performance.getEntriesByName(first).length) {
      const failed = document.getElementById('btnPdfRetry');
      if (failed && !failed.hidden) return { error: document.getElementById('pdfPreviewStatus').textContent };
      await new Promise((r) => setTimeout(r, 20));
    }
    const drawn = performance.getEntriesByName(first)[0].startTime;
    const arrived = performance.getEntriesByName(answer)[0].startTime;
    return { choice: (drawn - start) / 1000, afterPdf: (drawn - arrived) / 1000 };
  }, size);
}

function floorRuns(text) {
  const html = join(dir, 'doc.html');
  writeFileSync(html, `<!doctype html><meta charset="utf-8"><style>body{font:16px sans-serif;line-height:1.6}</style>${floorHtml(text)}`);
  const bare = join(dir, 'bare_print');
  const built = spawnSync('sh', ['-c', `cc -O2 -o "${bare}" bench/bare_print.c $(pkg-config --cflags --libs webkit2gtk-4.1)`], { encoding: 'utf8' });
  if (built.status !== 0) throw new Error(built.stderr);
  const floor = [];
  for (let i = 0; i < RUNS; i += 1) {
    const run = spawnSync(bare, [html, join(dir, 'bare.pdf')], { encoding: 'utf8' });
    floor.push(Number(/total ([\d.]+)/.exec(run.stdout)[1]));
  }
  const chromium = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = process.hrtime.bigint();
    const run = spawnSync('chromium', ['--headless', '--no-sandbox', '--disable-gpu', `--print-to-pdf=${join(dir, 'chromium.pdf')}`, html], { encoding: 'utf8' });
    if (run.status === 0) chromium.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return { floor, chromium };
}

async function startOn(text) {
  const home = makeHome();
  const file = join(home.work, 'bench.md');
  writeFileSync(file, text);
  const program = await startProgram({ home, args: [file] });
  const { driver } = program;
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose p, #prose pre")'), 600000, 'the document');
  await driver.manage().setTimeouts({ script: 1200000 });
  const doc = { id: 'bench', name: 'bench.md', content: text, lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '' };
  return { program, driver, doc, previews: join(home.data, 'app.quorvale.reader', 'pdf-preview') };
}

// About `count` A4 pages: one long block of short code lines.
function longDocument(count) {
  const lines = Array.from({ length: count * 46 }, (_, i) => String(i));
  return `# Long\n\n\`\`\`\n${lines.join('\n')}\n\`\`\`\n`;
}

async function long(count) {
  const text = longDocument(count);
  const { program, driver, doc, previews } = await startOn(text);
  try {
    const { result, peak } = await peakWhile(program.pid(), () => exportOnce(driver, doc));
    let printed = '';
    if (!result.error) {
      writeFileSync(join(dir, 'long.pdf'), Buffer.from(await inPage(driver, () => Array.from(window.__lastPdf))));
      printed = `, ${pages(join(dir, 'long.pdf'))} pages`;
    }
    // The shell still answers afterwards.
    const after = performance.now();
    await inPage(driver, () => window.__BRIDGE__.core.invoke('discard_pdf_preview', { id: 'none' }));
    console.log(`document of about ${count} A4 pages (${(text.length / 1e6).toFixed(2)} MB)`);
    console.log(`answer after ${result.seconds.toFixed(1)} s: ${result.error || `a PDF of ${(result.size / 1e6).toFixed(1)} MB${printed}`}`);
    console.log(`a command afterwards answered in ${((performance.now() - after) / 1000).toFixed(2)} s`);
    console.log(`peak memory ${peak.toFixed(0)} MiB PSS`);
    console.log(`left in the preview folder: ${existsSync(previews) ? readdirSync(previews).join(', ') || 'nothing' : 'no folder'}`);
  } finally {
    await program.quit();
  }
}

async function sideBySide() {
  const [shape, bytes] = (process.argv[2] || 'prose:1000000').split(':');
  const text = SHAPES[shape](Number(bytes));
  const { floor, chromium } = floorRuns(text);
  const { program, driver, doc } = await startOn(text);
  const ours = [];
  const peaks = [];
  const choice = [];
  const afterPdf = [];
  let ourPages = 0;
  let idle = 0;
  try {
    idle = pss(program.pid()).mib;
    for (let i = 0; i < RUNS; i += 1) {
      const { result, peak } = await peakWhile(program.pid(), () => exportOnce(driver, doc));
      if (result.error) throw new Error(result.error);
      ours.push(result.seconds);
      peaks.push(peak);
      if (i === 0) {
        writeFileSync(join(dir, 'ours.pdf'), Buffer.from(await inPage(driver, () => Array.from(window.__lastPdf))));
        ourPages = pages(join(dir, 'ours.pdf'));
      }
    }
    await inPage(driver, () => { window.__lastPdf = null; });
    await inPage(driver, async () => {
      const { openPdfModal } = await import('./export/pdf-dialog.js');
      openPdfModal();
      while (!performance.getEntriesByName('quorvale:pdf-preview-first-page').length) await new Promise((r) => setTimeout(r, 50));
    });
    for (let i = 0; i < RUNS; i += 1) {
      const run = await previewOnce(driver, i % 2 ? 'A4' : 'Letter');
      if (run.error) throw new Error(run.error);
      choice.push(run.choice);
      afterPdf.push(run.afterPdf);
    }
  } finally {
    await program.quit();
  }
  const row = (name, xs, unit, n) => console.log(`${name.padEnd(38)} ${xs.length ? median(xs).toFixed(2).padStart(7) : '    n/a'} ${unit}  ${String(n ?? '').padStart(5)}`);
  console.log(`${shape}:${bytes} (${(text.length / 1e6).toFixed(2)} MB), median of ${RUNS}`);
  row('prepare_pdf -> PDF in the page', ours, 's', `${ourPages} pages`);
  row('bare WebKitGTK print (floor)', floor, 's', `${pages(join(dir, 'bare.pdf'))} pages`);
  row('chromium --headless --print-to-pdf', chromium, 's', chromium.length ? `${pages(join(dir, 'chromium.pdf'))} pages` : '');
  console.log(`ratio to the floor: ${(median(ours) / median(floor)).toFixed(2)}x`);
  row('preview: choice -> first page drawn', choice, 's');
  row('preview: PDF in the page -> first page', afterPdf, 's');
  row('memory at the export peak (PSS)', peaks, 'MiB', `idle ${idle.toFixed(0)} MiB`);
}

if (PAGES) await long(PAGES);
else await sideBySide();
