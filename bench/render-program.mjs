// Render benchmark inside the real program (WebKitGTK's engine): time to
// first paint of the whole pipeline (parse, sanitise, enhance) against the
// floor, marked's HTML of the same text put into a plain page and painted.
// Medians of a few runs each, side by side, and their ratio.
//
//   xvfb-run -a node bench/render-program.mjs [file.md]   (build the program first)
import { readFileSync, existsSync } from 'node:fs';
import { marked } from 'marked';
import { startProgram, inPage, dismissGuide } from '../tests/e2e/driver.mjs';

const CANDIDATES = ['/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md'];
const file = process.argv[2] || CANDIDATES.find(existsSync);
if (!file) {
  console.error('usage: node bench/render-program.mjs FILE.md');
  process.exit(2);
}
const text = readFileSync(file, 'utf8');
const floorHtml = marked.parse(text);
const RUNS = Number(process.env.RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measurePipeline() {
  const program = await startProgram();
  try {
    await dismissGuide(program.driver);
    return await inPage(program.driver, async (source) => {
      const { render } = await import('/reader/reader.js');
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      render('', '');
      await frame();
      const start = performance.now();
      render(source, 'bench.md');
      await frame();
      await frame();
      return performance.now() - start;
    }, text);
  } finally {
    await program.quit();
  }
}

async function measureFloor() {
  const program = await startProgram();
  try {
    await dismissGuide(program.driver);
    return await inPage(program.driver, async (html) => {
      for (const sheet of document.querySelectorAll('link[rel=stylesheet], style')) sheet.remove();
      document.body.className = '';
      document.body.textContent = '';
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      await frame();
      const start = performance.now();
      document.body.innerHTML = html;
      await frame();
      await frame();
      return performance.now() - start;
    }, floorHtml);
  } finally {
    await program.quit();
  }
}

const pipeline = [];
const floor = [];
for (let i = 0; i < RUNS; i++) {
  pipeline.push(await measurePipeline());
  floor.push(await measureFloor());
}
const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
console.log(`${file} (${(text.length / 1024).toFixed(0)} KiB), milliseconds to first paint, ${RUNS} runs each`);
console.log(`  pipeline  median ${median(pipeline).toFixed(0)}   runs ${fmt(pipeline)}`);
console.log(`  floor     median ${median(floor).toFixed(0)}   runs ${fmt(floor)}`);
console.log(`ratio pipeline/floor: ${(median(pipeline) / median(floor)).toFixed(2)}`);
