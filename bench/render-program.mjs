// Render benchmark inside the real program (WebKitGTK's engine), against the
// floor: marked's HTML of the same text put into a plain page and painted.
// For each document, medians of a few runs side by side, and their ratios:
//   first   render called -> the first screen painted
//   whole   render called -> every block made and painted
//   stall   the longest gap between two frames after the first screen
//   task    the longest script task after the first screen (slices, end)
//   scroll  the median frame while the text scrolls 120px a frame, once
//           it is whole (its scroll listeners and their writes included)
//   memory  the web process's peak resident size (VmHWM)
//
//   xvfb-run -a node bench/render-program.mjs [file.md | shape:BYTES ...]
//   e.g. shape changelog:1000000 (see bench/fixtures.mjs); build the program first.
//   ONE_SHOT=1: the whole text in one task, as before slices were made.
//   SETTLE_MS=35000: frames are watched that long once the text is whole
//   (600 ms by default), past the engine's memory check every 30 s.
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { startProgram, inPage, dismissGuide } from '../tests/e2e/driver.mjs';
import { readInputs, floorHtml } from './fixtures.mjs';
import { MEASURE, SCROLLING, sideBySide } from './measure.mjs';

const args = process.argv.slice(2);
const inputs = readInputs(args, 'render-program.mjs');
const RUNS = Number(process.env.RUNS || 3);
const SETTLE_MS = Number(process.env.SETTLE_MS || 600);

// Peak resident size of the program's web processes, in MiB.
function webPeak(programPid) {
  const ps = spawnSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' }).stdout;
  let peak = 0;
  for (const line of ps.split('\n')) {
    const [pid, ppid, name] = line.trim().split(/\s+/);
    if (Number(ppid) !== programPid || !/WebKitWebProc/.test(name || '')) continue;
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    peak = Math.max(peak, Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] || 0) / 1024);
  }
  return peak;
}

async function measure(text, floor) {
  const program = await startProgram();
  try {
    await dismissGuide(program.driver);
    await program.driver.manage().setTimeouts({ script: 1200000 });
    const result = await inPage(program.driver, `async (source, floor, settleMs) => {
      const measure = ${MEASURE};
      const scrolling = ${SCROLLING};
      if (floor) {
        for (const sheet of document.querySelectorAll('link[rel=stylesheet], style')) sheet.remove();
        document.body.className = '';
        document.body.textContent = '';
        await new Promise((r) => requestAnimationFrame(() => r()));
        const result = await measure((html) => { document.body.innerHTML = html; return null; }, source, settleMs);
        return { ...result, scroll: await scrolling(document.scrollingElement) };
      }
      const { render, making } = await import('/reader/reader.js');
      if (${process.env.ONE_SHOT === '1'}) making.from = Infinity;
      render('', '');
      await new Promise((r) => requestAnimationFrame(() => r()));
      const result = await measure((md) => render(md, 'bench.md'), source, settleMs);
      const stats = making.stats || { longestMs: 0, finishMs: 0 };
      const task = Math.max(stats.longestMs, stats.finishMs);
      return { ...result, task, scroll: await scrolling(document.getElementById('readerWrap')) };
    }`, floor ? floorHtml(text) : text, floor, SETTLE_MS);
    return { task: 0, ...result, memory: webPeak(program.pid()) };
  } finally {
    await program.quit();
  }
}

console.log(`medians of ${RUNS} runs; ms, memory in MiB (web process peak)`);
await sideBySide(inputs, {
  runs: RUNS,
  columns: ['first', 'whole', 'stall', 'task', 'scroll', 'memory'],
  ratios: ['first', 'whole', 'scroll', 'memory'],
  measure,
});
