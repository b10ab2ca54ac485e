// What one page message to the shell costs, and so what the bridge's
// keep-alive (one message every 3 s per window) costs: CPU time of the
// program's whole process tree over a burst of no-op calls, against the
// same time left idle.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/message-cost.mjs [DOC]
//
// CALLS=2000 calls per burst, ROUNDS=3. Each call names an empty command,
// which the shell refuses after its key check: a little more work than the
// keep-alive's no-op, so the figure is an upper bound.
import { readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { startProgram, makeHome, inPage, waitFor } from '../tests/e2e/driver.mjs';
import { cpuMs } from './proc.mjs';

const CALLS = Number(process.env.CALLS || 2000);
const ROUNDS = Number(process.env.ROUNDS || 3);
const source = process.argv[2] || '/work/shared/bench-docs/dompurify-readme.md';

const home = makeHome();
const file = join(home.work, 'doc.md');
writeFileSync(file, readFileSync(source, 'utf8'));
const program = await startProgram({ home, args: [file] });
try {
  const { driver } = program;
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose p")'), 180000, 'the document');
  await driver.manage().setTimeouts({ script: 600000 });
  // The web processes are children of the driver's session, not of the
  // program: count the driver's whole tree.
  const root = process.pid;
  for (let round = 0; round < ROUNDS; round += 1) {
    const idleStart = cpuMs(root);
    const idleWall = Date.now();
    await inPage(driver, () => new Promise((resolve) => setTimeout(resolve, 10000)));
    const idle = (cpuMs(root) - idleStart) / ((Date.now() - idleWall) / 1000);
    const busyStart = cpuMs(root);
    const wall = Date.now();
    await inPage(driver, async (n) => {
      for (let i = 0; i < n; i += 1) await window.__BRIDGE__.core.invoke('').catch(() => {});
    }, CALLS);
    const spent = cpuMs(root) - busyStart - idle * ((Date.now() - wall) / 1000);
    const per = spent / CALLS;
    console.log(`round ${round + 1}: idle ${idle.toFixed(1)} ms CPU/s; one message ${per.toFixed(3)} ms CPU, `
      + `${((Date.now() - wall) / CALLS).toFixed(2)} ms wall; keep-alive ${(per / 3).toFixed(3)} ms CPU/s per window `
      + `(${((per / 3) / idle * 100).toFixed(1)} % of idle)  (load ${loadavg().map((x) => x.toFixed(2)).join(' ')})`);
  }
} finally {
  await program.quit();
}
