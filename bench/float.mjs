// Floating readers against the fair floor, side by side in one run: a bare
// WebKitGTK program (bench/bare_windows.c) opening a NEW window of the
// reader's size that shows marked's HTML of the same document.
//   - milliseconds from the request to the first paint of the text (the
//     reader: from `open_float` in the main window's page; the floor: from
//     the program reading its "open"); both the engine's first contentful
//     paint of the new page;
//   - memory (PSS summed over the program and its web processes) before the
//     new window, with it open, and after it closed, once the figures have
//     settled; per window, the difference;
//   - once per document, a reader holding five layers (four of them not
//     shown) against the same reader with one; the second layer apart from
//     the later ones, since it alone brings the stack's drawing;
//   - the floor twice: as the engine paints by default, and with its CPU
//     painter. WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 (or 1) fixes the reader's
//     painter; unset, the program chooses.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/float.mjs [file.md | docs ...]
//   Without arguments: two of /work/shared/bench-docs/. RUNS=3 by default.
import { mkdtempSync, writeFileSync, existsSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { tmpdir, loadavg } from 'node:os';
import { basename, join } from 'node:path';
import { inPage, waitFor } from '../tests/e2e/driver.mjs';
import { readInputs, floorHtml } from './fixtures.mjs';
import { buildBare, inMainWindow } from './measure.mjs';
import { settledPss as settled } from './proc.mjs';

const DOCS = ['/work/shared/bench-docs/dompurify-readme.md', '/work/shared/bench-docs/node-stream.md'];
const args = process.argv.slice(2);
const inputs = readInputs(args.length ? args : DOCS.filter(existsSync), 'float.mjs');
const RUNS = Number(process.env.RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const CPU = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING';
const load = () => loadavg().map((x) => x.toFixed(2)).join(' ');

// ---- the floor ----

// `cpu`: the engine's CPU painter, else its default (its web processes
// inherit the choice).
async function startFloor(html, cpu) {
  const env = { ...process.env };
  delete env[CPU];
  if (cpu) env[CPU] = '1';
  const child = spawn(buildBare('bare_windows'), [html], { stdio: ['pipe', 'pipe', 'ignore'], env });
  const lines = [];
  let wake = () => {};
  createInterface({ input: child.stdout }).on('line', (line) => { lines.push(line); wake(); });
  const next = async (prefix) => {
    for (;;) {
      const at = lines.findIndex((line) => line.startsWith(prefix));
      if (at >= 0) return lines.splice(at, 1)[0];
      await new Promise((r) => { wake = r; });
    }
  };
  await next('ready');
  return {
    pid: child.pid,
    async open() {
      child.stdin.write('open\n');
      return Number((await next('painted')).split(' ')[1]);
    },
    async close() {
      child.stdin.write('close\n');
      await next('closed');
    },
    quit() { child.kill(); },
  };
}

// ---- the reader ----

const doc = (id, text, name) => ({
  id, name, content: text, lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '',
});

// The reader's first contentful paint, or, if the driver came too late for
// the entry, the end of the frame that shows the text (counted in `late`).
const PAINTED = `
  const done = arguments[arguments.length - 1];
  const check = () => {
    const prose = document.getElementById('prose');
    if (!prose || !prose.textContent.trim()) { setTimeout(check, 5); return; }
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const first = performance.getEntriesByName('first-contentful-paint')[0]?.startTime;
        const late = !(first >= 0);
        done({ painted: performance.timeOrigin + (late ? performance.now() : first), late });
      };
      channel.port2.postMessage(0);
    });
  };
  check();`;

let late = 0;

// The main window idle: its last document made, its animations ended.
async function settle(driver) {
  await inPage(driver, async () => {
    const { making } = await import('/reader/reader.js');
    await making.whole;
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
  });
}

async function openReader(driver, document, newStack = true) {
  return inPage(driver, async (d, fresh) => {
    const at = Date.now();
    await window.__BRIDGE__.core.invoke('open_float', { document: d, newStack: fresh });
    return at;
  }, document, newStack);
}

async function closeReaders(driver) {
  await inPage(driver, () => window.__BRIDGE__.core.invoke('close_float', { id: null }));
  await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 60000, 'the readers to close');
}

async function timeReader(driver, document) {
  const main = await driver.getWindowHandle();
  const before = new Set(await driver.getAllWindowHandles());
  const start = await openReader(driver, document);
  const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.has(h)), 60000, 'the new window');
  await driver.switchTo().window(handle);
  const painted = await driver.executeAsyncScript(PAINTED);
  await driver.switchTo().window(main);
  if (painted.late) late += 1;
  return painted.painted - start;
}

// ---- side by side ----

const scratch = mkdtempSync(join(tmpdir(), 'quorvale-float-'));
const rows = [];
await inMainWindow(async (driver, pid) => {
  for (const [name, text] of inputs) {
    const html = join(scratch, `${rows.length}.html`);
    writeFileSync(html, `<!doctype html><meta charset="utf-8"><title>floor</title>${floorHtml(text)}`);
    // The floor as the engine paints by default, and with its CPU painter
    // (the reader's choice on a machine without a GPU render node).
    const floors = { floor: await startFloor(html, false), floorCpu: await startFloor(html, true) };
    const row = { name: basename(name), bytes: Buffer.byteLength(text), reader: [], floor: [], floorCpu: [] };
    try {
      for (let i = 0; i < RUNS; i++) {
        for (const [side, floor] of Object.entries(floors)) {
          const fBefore = await settled(floor.pid);
          const fPaint = await floor.open();
          const fOpen = await settled(floor.pid);
          await floor.close();
          const fAfter = await settled(floor.pid);
          row[side].push({ paint: fPaint, before: fBefore.mib, open: fOpen.mib, after: fAfter.mib });
        }
        // The reader.
        await settle(driver);
        const rBefore = await settled(pid);
        const rPaint = await timeReader(driver, doc(`bench-${rows.length}-${i}`, text, basename(name)));
        const rOpen = await settled(pid);
        await closeReaders(driver);
        const rAfter = await settled(pid);
        row.reader.push({ paint: rPaint, before: rBefore.mib, open: rOpen.mib, after: rAfter.mib });
      }
    } finally {
      for (const floor of Object.values(floors)) floor.quit();
    }
    // Four more layers, the newest shown and the rest not. The second layer
    // is counted apart: it brings the stack's own drawing (the sheet edges,
    // the reader moved in under the dots) and the first run of the stack's
    // code, which the later layers do not pay again.
    const one = await settled(pid);
    await timeReader(driver, doc(`layers-${rows.length}-0`, text, basename(name)));
    const first = await settled(pid);
    const main = await driver.getWindowHandle();
    const layersShown = async (n) => {
      await driver.switchTo().window((await driver.getAllWindowHandles()).find((h) => h !== main));
      await waitFor(() => inPage(driver, async (k) => (await import('/float/stack.js')).stack.layers.length === k, n), 60000, `${n} layers`);
      await inPage(driver, async () => { await (await import('/reader/reader.js')).making.whole; });
      await driver.switchTo().window(main);
      return settled(pid);
    };
    await openReader(driver, doc(`layers-${rows.length}-1`, text, `1-${basename(name)}`), false);
    const two = await layersShown(2);
    for (let l = 2; l < 5; l++) await openReader(driver, doc(`layers-${rows.length}-${l}`, text, `${l}-${basename(name)}`), false);
    const five = await layersShown(5);
    await closeReaders(driver);
    const gone = await settled(pid);
    row.layers = {
      one: first.mib - one.mib, second: two.mib - first.mib, perLayer: (five.mib - two.mib) / 3,
      back: five.mib - gone.mib, took: five.mib - one.mib,
    };
    rows.push(row);
  }
});

const f0 = (x) => x.toFixed(0);
const FLOORS = { floor: 'floor, engine default', floorCpu: 'floor, CPU painter' };
console.log(`floating reader against a bare new WebKitGTK window with the same pre-rendered HTML; medians of ${RUNS} runs; load average ${load()}`);
console.log(`the reader's painter: ${process.env[CPU] !== undefined ? (process.env[CPU] === '0' ? 'default' : 'CPU') : 'the program\'s choice (CPU without a GPU render node)'}`);
for (const row of rows) {
  const m = (side, pick) => median(row[side].map(pick));
  const paint = (side) => m(side, (r) => r.paint);
  const took = (side) => m(side, (r) => r.open - r.before);
  const kept = (side) => m(side, (r) => r.after - r.before);
  console.log(`${row.name} (${(row.bytes / 1024).toFixed(0)} KB)`);
  for (const [side, label] of Object.entries(FLOORS)) {
    console.log(`  against the ${label}:`);
    console.log(`    first paint of the text, ms   reader ${f0(paint('reader'))}  floor ${f0(paint(side))}  ratio ${(paint('reader') / paint(side)).toFixed(2)} (aim: at most 1.3)`
      + `   runs ${row.reader.map((r) => f0(r.paint)).join(' ')} / ${row[side].map((r) => f0(r.paint)).join(' ')}`);
    console.log(`    memory per window, MiB PSS    reader ${f0(took('reader'))}  floor ${f0(took(side))}  ratio ${(took('reader') / took(side)).toFixed(2)} (aim: at most 1.5)`);
  }
  for (const side of ['reader', ...Object.keys(FLOORS)]) {
    console.log(`  ${side.padEnd(8)} before / open / after close, MiB: ${row[side].map((r) => `${f0(r.before)} / ${f0(r.open)} / ${f0(r.after)}`).join(',  ')}`);
  }
  console.log(`  kept after a close, MiB       reader ${kept('reader').toFixed(1)}  floor ${kept('floor').toFixed(1)}  floor (CPU) ${kept('floorCpu').toFixed(1)} (aim: within 5)`);
  const l = row.layers;
  console.log(`  a reader of 5 layers: first layer ${f0(l.one)} MiB, the second (the stack appears) ${l.second.toFixed(1)} MiB, `
    + `each further layer ${l.perLayer.toFixed(1)} MiB; closing gave back ${f0(l.back)} of ${f0(l.took)} MiB`);
}
if (late) console.log(`(${late} reader paints timed by the driver, after the first paint)`);
