// Floating readers against the main window, side by side:
//   - milliseconds from `open_float` to the floating reader's text on screen,
//     against opening the same document as a new tab of the main window;
//   - memory (PSS summed over the program and its web processes) with three
//     floating readers of five layers each, against the main window alone,
//     and what closing them gives back.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/float.mjs [file.md]
import { readFileSync, existsSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { startProgram, inPage, dismissGuide, waitFor } from '../tests/e2e/driver.mjs';
import { pss } from './proc.mjs';

const CANDIDATES = ['/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md'];
const file = process.argv[2] || CANDIDATES.find(existsSync);
const text = file ? readFileSync(file, 'utf8').slice(0, 200_000) : `# Bench\n\n${'Words on a line. '.repeat(4000)}`;
const RUNS = Number(process.env.RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const phases = [];
let late = 0;

const doc = (id) => ({
  id, name: `${id}.md`, content: text, lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '',
});

// Text on screen: the end of the frame that paints it. A floating reader
// stays hidden until its text is in place, so its first paint is that frame
// (the engine times a paint entry once the frame's rendering is done).
// Where it painted earlier, the time is taken when this script, sent by the
// driver, sees the text, which then includes the driver's own delay
// (counted in `late`).
const PAINTED = `
  const done = arguments[arguments.length - 1];
  const check = () => {
    const prose = document.getElementById('prose');
    if (!prose || !prose.textContent.trim()) { setTimeout(check, 5); return; }
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
        const started = mark('quorvale:started');
        const first = performance.getEntriesByName('first-contentful-paint')[0]?.startTime;
        const late = !(first >= started);
        done({ painted: late ? performance.now() : first, late, origin: performance.timeOrigin, modules: mark('quorvale:modules'), started });
      };
      channel.port2.postMessage(0);
    });
  };
  check();`;

// Each opening is timed on a web process with nothing else to do: the main
// window has made the whole of its last document, and its animations have
// ended (a frame of a long document costs as much as a new window's page).
async function settle(driver) {
  await inPage(driver, async () => {
    const { making } = await import('/reader/reader.js');
    await making.whole;
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
  });
}

async function timeTab(driver) {
  return inPage(driver, async (source) => {
    const docs = await import('/docs/docs.js');
    // The end of the frame that paints the text: a task posted from the
    // frame's callback runs once the frame's rendering is done.
    const painted = () => new Promise((r) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => r(Date.now());
      channel.port2.postMessage(0);
    }));
    const start = Date.now();
    const id = docs.upsertDoc(`tab-${start}.md`, source, null, '');
    await docs.activateDoc(id);
    return (await painted()) - start;
  }, text);
}

async function timeFloat(driver, id) {
  const main = await driver.getWindowHandle();
  const before = new Set(await driver.getAllWindowHandles());
  // Timed from the page, as the tab is: the driver's round trip is no part of it.
  const start = await inPage(driver, async (d) => {
    const at = Date.now();
    await window.__BRIDGE__.core.invoke('open_float', { document: d, newStack: true });
    return at;
  }, doc(id));
  const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.has(h)), 30000, 'the new window');
  await driver.switchTo().window(handle);
  const painted = await driver.executeAsyncScript(PAINTED);
  await driver.switchTo().window(main);
  await inPage(driver, (i) => window.__BRIDGE__.core.invoke('close_float', { id: i }), id);
  await waitFor(async () => !(await driver.getAllWindowHandles()).includes(handle), 30000, 'the window to close');
  // Where the time goes: the window and its web process up to the page's
  // first byte, its modules, the rest of its start-up (the first part of the
  // text made), then the window shown and the text on screen.
  if (painted.late) late += 1;
  phases.push([painted.origin - start, painted.modules, painted.started - painted.modules,
    painted.painted - painted.started]);
  return painted.origin + painted.painted - start;
}


const wm = spawn('openbox', [], { stdio: 'ignore' });
const program = await startProgram();
try {
  const { driver } = program;
  await dismissGuide(driver);
  const tabs = [];
  const floats = [];
  for (let i = 0; i < RUNS; i++) {
    await settle(driver);
    tabs.push(await timeTab(driver));
    await settle(driver);
    floats.push(await timeFloat(driver, `bench-${i}`));
  }
  const alone = pss(program.pid());
  for (let w = 0; w < 3; w++) {
    await inPage(driver, (d) => window.__BRIDGE__.core.invoke('open_float', { document: d, newStack: true }), doc(`w${w}-0`));
    await new Promise((r) => setTimeout(r, 2000));
    for (let l = 1; l < 5; l++) {
      await inPage(driver, (d) => window.__BRIDGE__.core.invoke('open_float', { document: d }), doc(`w${w}-${l}`));
    }
  }
  await new Promise((r) => setTimeout(r, 5000));
  const full = pss(program.pid());

  // What closing gives back: every reader closed, then one reader opened
  // and closed at a time. No collection is forced in the web process the
  // readers share with the main window: the page cannot ask for one.
  const closeAll = async () => {
    await inPage(driver, () => window.__BRIDGE__.core.invoke('close_float', { id: null }));
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 60000, 'the readers to close');
    await new Promise((r) => setTimeout(r, 5000));
    return pss(program.pid());
  };
  const closed = [await closeAll()];
  for (let c = 0; c < 3; c++) {
    await inPage(driver, (d) => window.__BRIDGE__.core.invoke('open_float', { document: d, newStack: true }), doc(`cycle-${c}`));
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 2, 60000, 'the reader');
    await new Promise((r) => setTimeout(r, 2000));
    closed.push(await closeAll());
  }
  const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
  console.log(`${file || 'generated text'}: milliseconds to the text on screen, ${RUNS} runs each`);
  console.log(`  new tab          median ${median(tabs).toFixed(0)}   runs ${fmt(tabs)}`);
  console.log(`  floating reader  median ${median(floats).toFixed(0)}   runs ${fmt(floats)}${late ? `   (${late} timed by the driver)` : ''}`);
  console.log(`  ratio floating/tab: ${(median(floats) / median(tabs)).toFixed(2)} (aim: at most 1.5)`);
  const phase = (i) => median(phases.map((p) => p[i])).toFixed(0);
  console.log(`  floating reader, medians: window to the page's first byte ${phase(0)}, modules ${phase(1)}, `
    + `start-up ${phase(2)}, shown and on screen ${phase(3)}`);
  console.log('memory, PSS over all processes');
  console.log(`  main window alone                   ${alone.mib.toFixed(0)} MiB in ${alone.processes} processes`);
  console.log(`  with 3 floating readers x 5 layers  ${full.mib.toFixed(0)} MiB in ${full.processes} processes`);
  console.log(`  per floating reader: ${((full.mib - alone.mib) / 3).toFixed(0)} MiB, ${((full.processes - alone.processes) / 3).toFixed(1)} processes`);
  console.log(`  all closed                          ${closed[0].mib.toFixed(0)} MiB`
    + ` (gave back ${(full.mib - closed[0].mib).toFixed(0)} of ${(full.mib - alone.mib).toFixed(0)})`);
  console.log(`  after each further open and close   ${closed.slice(1).map((c) => c.mib.toFixed(0)).join(' ')} MiB`);
} finally {
  await program.quit();
  wm.kill();
}
