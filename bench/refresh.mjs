// Time from an outside save to the refreshed page, in the real program.
// The watcher polls once a second and reports a change once it has settled,
// so about one to two seconds is the floor this measures against.
//
//   xvfb-run -a node bench/refresh.mjs      (build the program first)
import { writeFileSync } from 'node:fs';
import { startProgram, makeHome, writeDoc, waitFor } from '../tests/e2e/driver.mjs';

const RUNS = Number(process.env.RUNS || 5);
const home = makeHome();
const body = (i) => `# Refresh\n\n${'Steady paragraph.\n\n'.repeat(50)}Edit number ${i}.\n`;
const doc = writeDoc(home.work, 'refresh.md', body(0));
const program = await startProgram({ home, args: [doc] });
const { driver } = program;
const shows = (i) => driver.executeScript(`return document.getElementById('prose').textContent.includes('Edit number ${i}.')`);
try {
  await waitFor(() => shows(0), 10000, 'the document');
  const times = [];
  for (let i = 1; i <= RUNS; i++) {
    await new Promise((r) => setTimeout(r, 2500));
    const start = Date.now();
    writeFileSync(doc, body(i));
    await waitFor(() => shows(i), 15000, 'the refresh');
    times.push(Date.now() - start);
  }
  times.sort((a, b) => a - b);
  console.log(`outside save to refreshed page, ms (${RUNS} runs): median ${times[Math.floor(RUNS / 2)]}, ` +
    `min ${times[0]}, max ${times[RUNS - 1]}; floor: one poll interval (1000 ms) plus settling`);
} finally {
  await program.quit();
}
