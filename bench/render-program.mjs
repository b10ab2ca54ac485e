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
// With --keys as well, in another start of the program on each side, keys
// pressed while the text is made (the floor: once its page is painted):
//   pgdn    Page Down pressed at a quarter of the making -> the first frame
//           after the column scrolled
//   outline the same for a click on the outline's last entry, at half of it
//           (the floor has none)
//   end     the same for End, at two thirds of it
//   atEnd   1 when the view stands at the document's real end once it is
//           whole, after that End
// measured from the moment the key was sent (a WebDriver action) to the
// frame, on the machine's clock.
//
// With --launch, from the launch of the process instead: the program started
// on the file, against a bare WebKitGTK window started on marked's HTML of it
// (bench/bare_webview.c):
//   first   launch -> the first screen painted (the window filled, or all of
//           a shorter text)
//   final   launch -> the first screen painted in its final place (after the
//           frame that last moved the text's first block)
//   whole   launch -> the whole document painted
//   pss     the proportional memory of the process and all its children
//           (web and network processes) once whole, in MiB
// With --painters as well, each document is launched with the engine's GPU
// painter and with its CPU painter, on both sides, in turns (rows "gpu" and
// "cpu"): on a machine whose GL is software, the GPU painter can hold the
// frames for a second after each change.
//
//   xvfb-run -a node bench/render-program.mjs [--launch] [file.md | docs | joined:BYTES | shape:BYTES ...]
//   e.g. shape changelog:1000000 (see bench/fixtures.mjs); build the program first.
//   ONE_SHOT=1: the whole text in one task, as before slices were made.
//   SETTLE_MS=35000: frames are watched that long once the text is whole
//   (600 ms by default), past the engine's memory check every 30 s.
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { spawn, spawnSync } from 'node:child_process';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { startProgram, inPage, dismissGuide, waitFor } from '../tests/e2e/driver.mjs';
import { readInputs, floorHtml } from './fixtures.mjs';
import { MEASURE, SCROLLING, sideBySide, buildBare } from './measure.mjs';
import { pss } from './proc.mjs';

const LAUNCH = process.argv.includes('--launch');
const PAINTERS = process.argv.includes('--painters');
const KEYS = process.argv.includes('--keys');
const args = process.argv.slice(2).filter((arg) => !['--launch', '--painters', '--keys'].includes(arg));
const read = readInputs(args, 'render-program.mjs');
const inputs = PAINTERS ? read.flatMap(([name, text]) => [[`${name} gpu`, text], [`${name} cpu`, text]]) : read;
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

// ---- keys pressed while the text is made ----

async function measureKeys(text, floor) {
  const program = await startProgram();
  const { driver } = program;
  try {
    await dismissGuide(driver);
    await driver.manage().setTimeouts({ script: 1200000 });
    // Started, not awaited: the keys are pressed while it runs.
    await inPage(driver, `async (source, floor) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const probe = { pending: null, whole: false };
      window.__keys = probe;
      let scroller = document.getElementById('readerWrap');
      let done = Promise.resolve();
      if (floor) {
        for (const sheet of document.querySelectorAll('link[rel=stylesheet], style')) sheet.remove();
        document.body.className = '';
        document.body.textContent = '';
        await frame();
        document.body.innerHTML = source;
        scroller = document.scrollingElement;
      } else {
        const { render } = await import('/reader/reader.js');
        render('', '');
        await frame();
        done = render(source, 'bench.md');
        if (!scroller.hasAttribute('tabindex')) scroller.tabIndex = -1;
        scroller.focus({ preventScroll: true });
      }
      probe.scroller = scroller;
      probe.made = () => (floor ? 1 : Number(document.getElementById('readProgress')?.style.getPropertyValue('--made') || 0));
      const heard = () => {
        const pending = probe.pending;
        if (!pending || pending.scrolled) return;
        pending.scrolled = true;
        requestAnimationFrame(() => { pending.at = performance.timeOrigin + performance.now(); });
      };
      (floor ? window : scroller).addEventListener('scroll', heard, { capture: true, passive: true });
      Promise.resolve(done).then(async () => { await frame(); await frame(); probe.whole = true; });
      await frame();
    }`, floor ? floorHtml(text) : text, floor);
    const made = () => driver.executeScript('return window.__keys.whole ? 1 : window.__keys.made()');
    const answers = {};
    const steps = [['pgdn', 1 / 4], ['outline', 1 / 2], ['end', 2 / 3]];
    for (const [name, fraction] of steps) {
      if (floor && name === 'outline') continue;
      await waitFor(async () => (await made()) >= fraction, 600000, `the making to pass ${fraction}`);
      // From the top, so that every key has a way to go, with the focus on
      // the column (a click on the outline takes it).
      await driver.executeScript(`const el = window.__keys.scroller;
        el.scrollTop = 0;
        if (el !== document.scrollingElement) el.focus({ preventScroll: true });`);
      await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
      await driver.executeScript('window.__keys.pending = {}');
      let sentAt = Date.now();
      if (name === 'outline') {
        const links = await driver.findElements(By.css('#tocList a[href]'));
        sentAt = Date.now();
        await links.at(-1).click();
      } else {
        await driver.actions().sendKeys(name === 'end' ? Key.END : Key.PAGE_DOWN).perform();
      }
      await waitFor(async () => driver.executeScript('return !!window.__keys.pending.at'), 60000, `an answer to ${name}`);
      answers[name] = (await driver.executeScript('return window.__keys.pending.at')) - sentAt;
    }
    await waitFor(() => driver.executeScript('return window.__keys.whole'), 600000, 'the whole document');
    // Read once the view has stood still for five frames.
    const atEnd = await inPage(driver, `async () => {
      const el = window.__keys.scroller;
      for (let still = 0, last = -1; still < 5;) {
        await new Promise((r) => requestAnimationFrame(r));
        still = el.scrollTop === last ? still + 1 : 0;
        last = el.scrollTop;
      }
      return el.scrollTop >= el.scrollHeight - el.clientHeight - 2 ? 1 : 0;
    }`);
    return { outline: 0, ...answers, atEnd };
  } finally {
    await program.quit();
  }
}

// ---- from the launch of the process ----

const PROBE = fileURLToPath(new URL('../tests/e2e/fixture/paint-probe.js', import.meta.url));
let BARE = '';
const scratch = mkdtempSync(join(tmpdir(), 'quorvale-launch-'));


// When a process was started, in epoch ms (to the kernel's 10 ms tick).
function startedAt(pid) {
  const ticks = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]);
  const bootedAt = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  return bootedAt + ticks * 10;
}

// The document and its floor page on disk, once per text.
const files = new Map();
function filesOf(text) {
  if (!files.has(text)) {
    const n = files.size;
    const md = join(scratch, `doc-${n}.md`);
    const html = join(scratch, `doc-${n}.html`);
    writeFileSync(md, text);
    writeFileSync(html, `<!doctype html><meta charset="utf-8"><title>floor</title>${floorHtml(text)}`);
    files.set(text, { md, html });
  }
  return files.get(text);
}

async function launchProgram(md) {
  const program = await startProgram({ args: [md], env: { QUORVALE_AUTOMATION_PRELOAD: PROBE } });
  try {
    await program.driver.manage().setTimeouts({ script: 1200000 });
    const zero = startedAt(program.pid());
    // Whole, and 20 frames more in which the first block may still move.
    const probe = await inPage(program.driver, `() => new Promise((resolve) => {
      const probe = window.__paintProbe;
      let after = 0;
      const look = () => {
        if (probe.wholeAt) after += 1;
        if (after >= 20) resolve({ ...probe });
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    })`);
    return {
      first: probe.firstScreenAt - zero,
      final: Math.max(probe.firstScreenAt, probe.placedAt) - zero,
      whole: probe.wholeAt - zero,
      pss: pss(program.pid()).mib,
    };
  } finally {
    await program.quit();
  }
}

async function launchBare(html) {
  const child = spawn(BARE, [html], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  child.stderr.on('data', (chunk) => { said += chunk; });
  try {
    const zero = startedAt(child.pid);
    const mark = (name) => Number(new RegExp(`quorvale: mark ${name} ([\\d.]+)`).exec(said)?.[1] || 0);
    await waitFor(() => mark('whole') > 0, 600000, 'the bare window to paint the whole page');
    const first = mark('first') - zero;
    return { first, final: first, whole: mark('whole') - zero, pss: pss(child.pid).mib };
  } finally {
    child.kill();
  }
}

async function measureLaunch(text, floor, name) {
  const { md, html } = filesOf(text);
  // Set for the program (through the driver) and the bare window alike;
  // "0" keeps the GPU painter whatever the program would choose.
  if (PAINTERS) process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING = name.endsWith(' cpu') ? '1' : '0';
  return floor ? launchBare(html) : launchProgram(md);
}

const load = () => loadavg().map((x) => x.toFixed(2)).join(' ');
if (LAUNCH) {
  BARE = buildBare('bare_webview');
  console.log(`launch to screen: medians of ${RUNS} runs, ms, memory in MiB (PSS of all processes); load average ${load()}`);
  await sideBySide(inputs, { runs: RUNS, columns: ['first', 'final', 'whole', 'pss'], measure: measureLaunch });
} else {
  console.log(`medians of ${RUNS} runs; ms, memory in MiB (web process peak); load average ${load()}`);
  const keyColumns = KEYS ? ['pgdn', 'outline', 'end', 'atEnd'] : [];
  await sideBySide(inputs, {
    runs: RUNS,
    columns: ['first', 'whole', 'stall', 'task', 'scroll', 'memory', ...keyColumns],
    ratios: ['first', 'whole', 'scroll', 'memory'],
    measure: async (text, floor) => ({ ...await measure(text, floor), ...(KEYS ? await measureKeys(text, floor) : {}) }),
  });
}
console.log(`load average at the end ${load()}`);
