// Cost of a reading-theme switch inside the real program (WebKitGTK's
// engine), beside a day/night switch of the same text, which is the
// yardstick: a switch to any theme should cost at most 1.5x a day/night
// switch, and no input should wait more than 100 ms meanwhile.
// Each switch starts from Classic, light, with the text whole and settled.
//   first    switch -> its first frame painted (the restyle and layout)
//   settled  switch -> every decoration of the theme made and painted
//   wait     the longest gap between two frames from the switch until
//            settled: what an input arriving meanwhile would wait at most
//
//   xvfb-run -a node bench/switch-program.mjs [file.md ...]
//   Default: /work/shared/bench-docs/node-changelog-v16.md. RUNS=3 medians;
//   ONLY=day/night,academic limits the switches (day/night always runs).
//   PHASES=1 sets the root's attributes first and forces the style, then
//   the layout, apart, before the theme's own work (apply); the switch then
//   goes without the palette hold and without keeping the place, so compare
//   its figures only with those of another PHASES=1 run.
import { existsSync, readFileSync } from 'node:fs';
import { startProgram, inPage, dismissGuide } from '../tests/e2e/driver.mjs';

const RUNS = Number(process.env.RUNS || 3);
const PHASES = process.env.PHASES === '1';
const ALL_SWITCHES = [
  ['day/night', { theme: 'dark' }],
  ['grid', { reading: 'grid' }],
  ['academic', { reading: 'academic' }],
  ['terminal', { reading: 'terminal' }],
  ['typewriter', { reading: 'typewriter' }],
  ['screenplay', { reading: 'screenplay' }],
];
const only = process.env.ONLY?.split(',');
const SWITCHES = ALL_SWITCHES.filter(([name]) => !only || name === 'day/night' || only.includes(name));
const files = process.argv.slice(2);
const inputs = (files.length ? files : ['/work/shared/bench-docs/node-changelog-v16.md']).filter((file) => existsSync(file));
if (!inputs.length) {
  console.error('usage: node bench/switch-program.mjs file.md ...');
  process.exit(2);
}

const IN_PAGE = `async (source, switches, runs, phases) => {
  const { render, making } = await import('/reader/reader.js');
  const reading = await import('/reading/framework.js');
  const { app } = await import('/core/state.js');
  const { applyTheme } = await import('/frame/theme.js');
  const { palettesSettled = () => true } = await import('/frame/palette.js').catch(() => ({}));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const settle = async () => {
    await frame();
    while (!reading.readingSettled() || !palettesSettled()) await frame();
    await frame(); await frame();
  };
  const apply = (change) => {
    Object.assign(app, change);
    applyTheme();
  };
  // With phases: the root's attributes first, then the style and the
  // layout they cost, forced apart, before the theme's own work runs.
  const text = () => document.querySelector('.prose');
  const phased = (change) => {
    const times = {};
    let t = performance.now();
    const root = document.documentElement;
    if (change.reading) root.dataset.reading = change.reading;
    if (change.theme) root.dataset.theme = change.theme;
    void getComputedStyle(text().lastElementChild).color;
    times.style = performance.now() - t; t = performance.now();
    void document.body.offsetHeight;
    times.layout = performance.now() - t; t = performance.now();
    apply(change);
    times.apply = performance.now() - t;
    return times;
  };
  await render(source, 'bench.md');
  await making.whole;
  await settle();
  const rows = {};
  for (let run = 0; run < runs; run += 1) {
    for (const [name, change] of switches) {
      apply({ reading: 'default', theme: 'light' });
      await settle();
      let last = performance.now();
      const start = last;
      let wait = 0;
      let watching = true;
      const watch = () => {
        const now = performance.now();
        wait = Math.max(wait, now - last);
        last = now;
        if (watching) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      const times = phases ? phased(change) : (apply(change), {});
      await frame(); await frame();
      const first = performance.now() - start;
      await settle();
      watching = false;
      (rows[name] ||= []).push({ first, settled: performance.now() - start, wait, ...times });
    }
  }
  apply({ reading: 'default', theme: 'light' });
  return rows;
}`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cell = (x) => `${x}`.padStart(10);

for (const file of inputs) {
  const text = readFileSync(file, 'utf8');
  const program = await startProgram();
  try {
    await dismissGuide(program.driver);
    await program.driver.manage().setTimeouts({ script: 3600000 });
    const rows = await inPage(program.driver, IN_PAGE, text, SWITCHES, RUNS, PHASES);
    console.log(`${file.split('/').pop()} (${Math.round(text.length / 1024)} KiB), medians of ${RUNS} runs, ms`);
    const extra = PHASES ? ['style', 'layout', 'apply'] : [];
    console.log(`${'switch to'.padEnd(12)}${['first', 'settled', 'wait', 'x first', 'x settled', ...extra].map(cell).join('')}`);
    const base = Object.fromEntries(['first', 'settled'].map((key) => [key, median(rows['day/night'].map((r) => r[key]))]));
    for (const [name] of SWITCHES) {
      const med = (key) => median(rows[name].map((r) => r[key]));
      const ratio = (key) => `${(med(key) / base[key]).toFixed(2)}x`;
      console.log(`${name.padEnd(12)}${[Math.round(med('first')), Math.round(med('settled')), Math.round(med('wait')), ratio('first'), ratio('settled'), ...extra.map((key) => Math.round(med(key)))].map(cell).join('')}`);
    }
  } finally {
    await program.quit();
  }
}
