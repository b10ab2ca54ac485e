// What one highlight costs among thousands: with 1,000 and with COUNT stored
// highlights on a real document, the time each reader action keeps the page
// busy, from the call to the next frame (style, layout and paint included),
// and the longest an input would have waited while they ran (the widest gap
// between two turns of a timer loop beside them, storage writes included).
// Also the list opened and scrolled, the text scrolled, and the unchanged
// text made again (as a live refresh does), each with the longest wait; for
// the text made again, apart while the text is made and while its marks go on.
// Adding, saving a note and deleting each give their own longest wait too.
// Goal: no input waits over 100 ms at 5,000 highlights.
// PHASES=1: after each timed action its style, then its layout, are forced
// and given apart (rows "· style", "· layout"); what is left until the next
// frame is paint. "a frame alone" times an empty action: the floor.
//
//   node bench/annotations-many.mjs [file.md] [count]             headless Chromium (BASE=n: the
//       smaller count beside it, 1,000 by default; 0 gives the text alone, the floor)
//   ENGINE=webkit xvfb-run -a node bench/annotations-many.mjs ...  WebKitGTK's MiniBrowser
//       (with WebKitWebDriver listening on WEBDRIVER, port 4455 by default)
//   ENGINE=program xvfb-run -a dbus-run-session -- node bench/annotations-many.mjs ...  the built program
import { readFileSync } from 'node:fs';
import { openPageInMiniBrowser, openPageInChromium } from './minibrowser.mjs';

const file = process.argv[2] || '/work/shared/bench-docs/node-n-api.md';
const count = Number(process.argv[3] || 5000);
const BASE_COUNT = Number(process.env.BASE || 1000);
// Rounds on different words: a busy machine stretches some of them.
const ROUNDS = Number(process.env.ROUNDS || 5);
const engine = process.env.ENGINE || 'chromium';
const PHASES = process.env.PHASES === '1';
const md = readFileSync(file, 'utf8');

// Runs in the page: answers { marks, actions: { name: [[script ms, frame ms], …] } } for `n`
// stored highlights, each action once per round.
const BENCH = `async (md, n, rounds, phases) => {
  const reader = await import('/reader/reader.js');
  const anchor = await import('/annotations/anchor.js');
  const marks = await import('/annotations/marks.js');
  const popover = await import('/annotations/popover.js');
  const prose = document.getElementById('prose');
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  // [the action's own script, until the next frame is drawn, its style, its layout]
  const timed = async (fn) => {
    await frame();
    const t0 = performance.now();
    fn();
    const t1 = performance.now();
    let t2 = t1;
    let t3 = t1;
    if (phases) {
      void getComputedStyle(prose.lastElementChild ?? prose).color;
      t2 = performance.now();
      void document.body.offsetHeight;
      t3 = performance.now();
    }
    await frame();
    return [t1 - t0, performance.now() - t0, t2 - t1, t3 - t2];
  };

  localStorage.removeItem('quorvale.annotations');
  // A long text is made in slices: the render answers when the last is in.
  await reader.render(md, 'bench.md');
  await marks.annotationsPlaced?.();
  const text = anchor.textModel(prose).text;
  // n quotes of whole words, spread evenly; the gap after each stays free.
  const list = [];
  const step = Math.floor(text.length / (n + 1));
  for (let i = 0; i < n; i += 1) {
    let s = i * step;
    while (s < text.length && /\\s/.test(text[s])) s += 1;
    const e = Math.min(s + Math.max(6, Math.floor(step / 2)), text.length);
    const q = anchor.quoteAt(text, s, e);
    const exact = q.exact.trim();
    if (exact) list.push({ id: 'b' + i, ...q, exact, note: i % 4 ? '' : 'note ' + i, color: 'yellow', created: '', start: s });
  }
  localStorage.setItem('quorvale.annotations', JSON.stringify(list.length ? { 'bench.md': list } : {}));
  const actions = {};
  await frame();
  const t0 = performance.now();
  await reader.render(md, 'bench.md');
  await marks.annotationsPlaced?.();
  await frame();
  actions['open the document'] = [[NaN, performance.now() - t0]];

  // A timer loop beside the actions: the widest gap between its turns is the
  // longest an input would have waited.
  // The widest gap over a whole stretch, and over one action and what it left
  // for idle time.
  const beat = { last: performance.now(), widest: 0, own: 0, on: true };
  const turn = () => {
    const now = performance.now();
    beat.widest = Math.max(beat.widest, now - beat.last);
    beat.own = Math.max(beat.own, now - beat.last);
    beat.last = now;
    if (beat.on) setTimeout(turn, 0);
  };
  const record = (name, value) => {
    (actions[name] ??= []).push(value);
    if (phases && value.length > 2) {
      (actions[name + ' · style'] ??= []).push([NaN, value[2]]);
      (actions[name + ' · layout'] ??= []).push([NaN, value[3]]);
    }
  };
  const idle = () => new Promise((resolve) => (window.requestIdleCallback ?? setTimeout)(resolve));
  // An action timed, then its own longest wait until its idle work is done.
  const waited = async (name, wait, fn) => {
    await frame();
    beat.own = 0;
    record(name, await timed(fn));
    await idle();
    await frame();
    record(wait, [NaN, beat.own]);
  };
  // Each round on a word in a free gap, from 30 % to 70 % into the text.
  for (let round = 0; round < rounds; round += 1) {
    const model = anchor.textModel(prose);
    const from = model.text.length * (0.3 + (0.4 * round) / Math.max(1, rounds - 1));
    const free = model.nodes.find((node) => !node.atom && node.start > from && !node.node.parentElement.closest('mark')
      && /\\w{4,}/.test(node.node.nodeValue));
    const word = /\\w{4,}/.exec(free.node.nodeValue);
    const range = document.createRange();
    range.setStart(free.node, word.index);
    range.setEnd(free.node, word.index + word[0].length);
    await frame();
    Object.assign(beat, { last: performance.now(), widest: 0, on: true });
    setTimeout(turn, 0);
    record('a frame alone', await timed(() => {}));
    let anno = null;
    await waited('add a highlight', 'wait, adding', () => { anno = marks.addAnnotation(range); });
    const mark = prose.querySelector('mark.anno[data-anno="' + anno.id + '"]');
    record('open its note', await timed(() => popover.openAnnoPop(anno.id, mark)));
    const field = document.getElementById('annoNote');
    record('type a letter', await timed(() => {
      field.value += 'x';
      field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'x' }));
    }));
    await waited('save the note', 'wait, saving', () => popover.saveAnnoNote());
    record('close the note', await timed(() => popover.closeAnnoPop()));
    record('recolour it', await timed(() => marks.recolorAnnotation(anno.id, 'green')));
    await waited('delete it', 'wait, deleting', () => marks.deleteAnnotation(anno.id));
    beat.on = false;
    record('longest input wait', [NaN, beat.widest]);
  }
  // The list opened from the menu, then the outline and the text scrolled
  // a screen at a time, with the timer loop beside them.
  const actionsMod = await import('/annotations/actions.js');
  const toc = document.getElementById('tocPane');
  const wrap = document.getElementById('readerWrap');
  const pane = document.getElementById('annoPane');
  await frame();
  Object.assign(beat, { last: performance.now(), widest: 0, on: true });
  setTimeout(turn, 0);
  record('open the list', await timed(() => actionsMod.runAnnoAction('list')));
  for (let i = 0; i < 200 && !pane.classList.contains('flash'); i += 1) await frame();
  for (let i = 0; i < 12; i += 1) record('scroll the list', await timed(() => { toc.scrollTop += toc.clientHeight; }));
  for (let i = 0; i < 12; i += 1) record('scroll the text', await timed(() => { wrap.scrollTop += wrap.clientHeight; }));
  beat.on = false;
  record('longest wait, list', [NaN, beat.widest]);
  // The unchanged text made again, as a live refresh does.
  await frame();
  Object.assign(beat, { last: performance.now(), widest: 0, on: true });
  setTimeout(turn, 0);
  const again = performance.now();
  await reader.render(md, 'bench.md');
  record('longest wait, render', [NaN, beat.widest]);
  // The marks put on after the text is in, with their own longest wait.
  Object.assign(beat, { widest: 0 });
  await marks.annotationsPlaced?.();
  await frame();
  record('render again', [NaN, performance.now() - again]);
  beat.on = false;
  record('longest wait, marks', [NaN, beat.widest]);
  return { marks: new Set([...prose.querySelectorAll('mark.anno')].map((m) => m.dataset.anno)).size, stored: list.length, actions };
}`;

async function runChromium() {
  const { page, close } = await openPageInChromium();
  try {
    const run = (n) => page.evaluate(`(${BENCH})(${JSON.stringify(md)}, ${n}, ${ROUNDS}, ${PHASES})`);
    return [await run(BASE_COUNT), await run(count)];
  } finally {
    await close();
  }
}

async function runWebKit() {
  const { driver, close } = await openPageInMiniBrowser(600000);
  try {
    await driver.executeScript("localStorage.setItem('quorvale.welcomed', '1'); localStorage.setItem('quorvale.lang', 'en');");
    await driver.navigate().refresh();
    const run = (n) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (${BENCH})(arguments[0], arguments[1], arguments[2], arguments[3]).then(done, (e) => done({ error: String(e && e.stack || e) }));`, md, n, ROUNDS, PHASES);
    return [await run(BASE_COUNT), await run(count)];
  } finally {
    await close();
  }
}

// The program itself, on a fresh profile, driven as the end-to-end tests drive it.
async function runProgram() {
  const { startProgram, makeHome, seedStorage, waitFor } = await import('../tests/e2e/driver.mjs');
  const home = makeHome();
  seedStorage(home, { 'quorvale.updateCheckedAt': String(Date.now()), 'quorvale.welcomed': '1', 'quorvale.lang': 'en' });
  const program = await startProgram({ home });
  try {
    const { driver } = program;
    await waitFor(() => driver.executeScript('return !!document.documentElement.dataset.shell'), 60000, 'the page');
    await driver.manage().setTimeouts({ script: 600000 });
    const run = (n) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (${BENCH})(arguments[0], arguments[1], arguments[2], arguments[3]).then(done, (e) => done({ error: String(e && e.stack || e) }));`, md, n, ROUNDS, PHASES);
    return [await run(BASE_COUNT), await run(count)];
  } finally {
    await program.quit();
  }
}

const runs = { webkit: runWebKit, program: runProgram, chromium: runChromium };
const [base, many] = await runs[engine]();
for (const r of [base, many]) if (r.error) throw new Error(r.error);
console.log(`${engine}, ${file.split('/').pop()} (${(md.length / 1024).toFixed(0)} KB), ${many.stored} stored highlights, ${many.marks} anchored`);
console.log(`milliseconds over ${ROUNDS} rounds: median of the action's own script / median until the next frame (fastest-slowest)`);
console.log(`${'action'.padEnd(20)} ${`${base.stored}`.padStart(26)} ${`${many.stored}`.padStart(26)}`);
const median = (xs) => {
  const sorted = xs.filter((x) => typeof x === 'number' && !Number.isNaN(x)).sort((a, b) => a - b);
  return sorted.length ? sorted[(sorted.length - 1) >> 1] : NaN;
};
const ms = (x) => (Number.isNaN(x) ? '' : x.toFixed(0));
const cell = (runs) => {
  const frames = runs.map((r) => r[1]);
  return `${ms(median(runs.map((r) => r[0])))} / ${ms(median(frames))} (${ms(Math.min(...frames))}-${ms(Math.max(...frames))})`.padStart(26);
};
// In the order they ran (the WebDriver answer does not keep it).
const ORDER = ['open the document', 'a frame alone', 'add a highlight', 'wait, adding', 'open its note', 'type a letter', 'save the note',
  'wait, saving', 'close the note', 'recolour it', 'delete it', 'wait, deleting', 'longest input wait', 'open the list',
  'scroll the list', 'scroll the text', 'longest wait, list', 'render again', 'longest wait, render', 'longest wait, marks'];
const rowsOf = (name) => [name, ...(PHASES ? [`${name} · style`, `${name} · layout`] : [])];
for (const name of ORDER.flatMap(rowsOf)) {
  if (!many.actions[name]) continue;
  const over = !/document|render again/.test(name) && median(many.actions[name].map((r) => r[1])) > 100 ? '  over 100 ms' : '';
  console.log(`${name.padEnd(20)} ${cell(base.actions[name])} ${cell(many.actions[name])}${over}`);
}
