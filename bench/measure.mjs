// Shared by the render benchmarks.
import { existsSync, statSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, dismissGuide } from '../tests/e2e/driver.mjs';

// The program started (QUORVALE_BINARY, if set) past its first-run guide:
// answers what `body(driver, pid)` answers, and ends the program after it.
export async function inMainWindow(body) {
  const program = await startProgram();
  try {
    await dismissGuide(program.driver);
    return await body(program.driver, program.pid());
  } finally {
    await program.quit();
  }
}

// A bare WebKitGTK program of bench/NAME.c (a floor), built into
// build/bench/NAME when missing or older than its source; answers its path.
export function buildBare(name) {
  const binary = fileURLToPath(new URL(`../build/bench/${name}`, import.meta.url));
  const source = fileURLToPath(new URL(`./${name}.c`, import.meta.url));
  if (existsSync(binary) && statSync(binary).mtimeMs >= statSync(source).mtimeMs) return binary;
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).stdout.trim().split(/\s+/);
  spawnSync('mkdir', ['-p', dirname(binary)]);
  const built = spawnSync('cc', ['-O2', '-o', binary, source, ...flags], { encoding: 'utf8' });
  if (built.status !== 0) throw new Error(`building ${name} failed: ${built.stderr}`);
  return binary;
}

// Runs in the page: `fill` puts the document in, answering what to await for
// the whole of it; frames are watched meanwhile for the longest gap, and for
// `settleMs` after it, which catches the work a render leaves for later
// tasks (measuring the reading decorations, colouring code).
export const MEASURE = `async (fill, source, settleMs = 600) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const start = performance.now();
  const rest = fill(source);
  await frame(); await frame();
  const first = performance.now() - start;
  let last = performance.now();
  let stall = 0;
  let watching = true;
  const watch = () => { const now = performance.now(); stall = Math.max(stall, now - last); last = now; if (watching) requestAnimationFrame(watch); };
  requestAnimationFrame(watch);
  await rest;
  await frame(); await frame();
  const whole = performance.now() - start;
  const settled = performance.now() + settleMs;
  while (performance.now() < settled) await frame();
  watching = false;
  return { first, whole, stall };
}`;

// Runs in the page: the median frame while `el` scrolls 120 px a frame, 40
// frames, `write` called after each step (what a page writes while it scrolls).
export const SCROLLING = `async (el, write = () => {}) => {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const gaps = [];
  let last = await frame();
  for (let i = 0; i < 40; i += 1) {
    el.scrollTop += 120;
    write();
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  return gaps.sort((a, b) => a - b)[gaps.length >> 1];
}`;

// Measures each document `runs` times on each side in turns (`measure(text,
// floor)` answers a row of figures) and prints the medians of `columns` side
// by side, then the ratios of those in `ratios`.
export async function sideBySide(inputs, { runs, columns, ratios = columns, measure }) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const cell = (x) => `${x}`.padStart(7);
  console.log(`${'document'.padEnd(28)} ${'KiB'.padStart(6)}  side     ${columns.map(cell).join(' ')}`);
  for (const [name, text] of inputs) {
    const rows = { pipeline: [], floor: [] };
    for (let i = 0; i < runs; i += 1) {
      rows.pipeline.push(await measure(text, false, name));
      rows.floor.push(await measure(text, true, name));
    }
    const med = (side, key) => median(rows[side].map((r) => r[key]));
    for (const side of ['pipeline', 'floor']) {
      const head = side === 'pipeline'
        ? `${name.split('/').pop().slice(-28).padEnd(28)} ${`${Math.round(text.length / 1024)}`.padStart(6)}`
        : `${''.padEnd(28)} ${''.padStart(6)}`;
      console.log(`${head}  ${side.padEnd(8)} ${columns.map((key) => cell(Math.round(med(side, key)))).join(' ')}`);
    }
    const ratio = (key) => cell(ratios.includes(key) ? `${(med('pipeline', key) / med('floor', key)).toFixed(2)}x` : '');
    console.log(`${''.padEnd(36)}  ratio    ${columns.map(ratio).join(' ')}`);
  }
}
