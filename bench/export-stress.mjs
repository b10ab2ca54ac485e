// PDF exports under load: 20 exports in a row while the main window keeps
// working (scrolling, bridge calls, allocations), the program pinned to two
// cores with a busy loop beside it on the same cores. The run passes when
// every export answers and the program is alive at the end.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/export-stress.mjs [DOC]
//
// EXPORTS=20 CORES=0,1 LOAD=2 (busy loops) by default; DOC defaults to the
// Mermaid README of the bench documents (diagrams, tables, a long page).
// QUORVALE_BINARY picks another build (an AddressSanitizer one, say).
//
// GAP=S waits S seconds after each export. WebKit releases the script
// context of page messages after 10 s without one, so with GAP above 10 and
// CALLS unset that context is torn down after every export.
// PERTURB=1 runs the program (not WebKit's helper processes) with freed
// memory overwritten and the engine on the system allocator: a use of freed
// memory then crashes at the first teardown instead of by chance under load.
import { chmodSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { spawn, spawnSync } from 'node:child_process';
import { loadavg, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY, startProgram, makeHome, inPage, waitFor } from '../tests/e2e/driver.mjs';

// A crashed program stays a zombie under the driver until it is reaped, so
// a signal test alone calls it alive.
const alive = (pid) => {
  try { return !/^\S+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return false; }
};

const EXPORTS = Number(process.env.EXPORTS || 20);
const CORES = process.env.CORES || '0,1';
const LOAD = Number(process.env.LOAD || 2);
const CALLS = process.env.CALLS === '1';
const GAP = Number(process.env.GAP || 0);
const PERTURB = process.env.PERTURB === '1';
const source = process.argv[2] || '/work/shared/bench-docs/mermaid-readme-zh.md';

// A launcher of the same name (the driver finds the program by its name)
// that preloads the shim and sets the allocator's checks.
function perturbedBinary() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-perturb-'));
  const shim = join(dir, 'perturb-shim.so');
  const built = spawnSync('cc', ['-shared', '-fPIC', '-O1', '-o', shim, fileURLToPath(new URL('perturb-shim.c', import.meta.url)), '-ldl']);
  if (built.status !== 0) throw new Error(`building the shim failed: ${built.stderr}`);
  const launcher = join(dir, basename(BINARY));
  writeFileSync(launcher, `#!/bin/sh\nMalloc=1 MALLOC_PERTURB_=165 LD_PRELOAD=${shim} exec ${BINARY} "$@"\n`);
  chmodSync(launcher, 0o755);
  return launcher;
}

// Pin this process first: the driver, the program and its web processes
// inherit the two cores.
spawnSync('taskset', ['-pc', CORES, String(process.pid)]);
const busy = Array.from({ length: LOAD }, () =>
  spawn('taskset', ['-c', CORES, 'sh', '-c', 'exec yes > /dev/null'], { stdio: 'ignore' }));
const stopLoad = () => busy.forEach((child) => { try { child.kill('SIGKILL'); } catch { /* gone */ } });
process.on('exit', stopLoad);

const text = readFileSync(source, 'utf8');
const home = makeHome();
const file = join(home.work, 'stress.md');
writeFileSync(file, text);
const program = await startProgram({ home, args: [file], ...(PERTURB ? { binary: perturbedBinary() } : {}) });
const { driver } = program;
const pid = program.pid();
const results = [];
let failure = '';
let errorStack = '';
try {
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose p, #prose pre")'), 600000, 'the document');
  await driver.manage().setTimeouts({ script: 1200000 });
  const doc = { id: 'stress', name: 'stress.md', content: text, lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '' };
  // The window's own work beside the exports: it scrolls, calls the shell
  // and makes garbage until the exports end.
  await inPage(driver, (calls) => {
    window.__stressBusy = true;
    (async () => {
      let down = true;
      while (window.__stressBusy) {
        window.scrollBy(0, down ? 400 : -400);
        if (window.scrollY + innerHeight >= document.documentElement.scrollHeight || window.scrollY <= 0) down = !down;
        if (calls) await window.__BRIDGE__.core.invoke('plugin:app|version', {}).catch(() => {});
        window.__stressJunk = Array.from({ length: 2000 }, (_, i) => ({ i, s: String(i).repeat(8) }));
        await new Promise((r) => requestAnimationFrame(r));
      }
    })();
  }, CALLS);
  for (let i = 0; i < EXPORTS; i += 1) {
    if (!alive(pid)) throw new Error(`the program died before export ${i + 1}`);
    const run = await inPage(driver, async (d) => {
      const start = performance.now();
      try {
        const preview = await window.__BRIDGE__.core.invoke('prepare_pdf', { document: d, options: { size: 'A4', margin: 'compact', pages: true } });
        return { seconds: (performance.now() - start) / 1000, size: preview.bytes.length };
      } catch (error) {
        return { seconds: (performance.now() - start) / 1000, error: String(error?.message || error) };
      }
    }, doc);
    results.push(run);
    if (GAP) await new Promise((r) => setTimeout(r, GAP * 1000));
    console.log(`export ${String(i + 1).padStart(2)}: ${run.seconds.toFixed(1)} s, ${run.error || `${(run.size / 1e6).toFixed(2)} MB`}  (load ${loadavg().map((x) => x.toFixed(2)).join(' ')})`);
  }
  await inPage(driver, () => { window.__stressBusy = false; });
} catch (error) {
  errorStack = String(error?.stack || '');
  failure = `${error?.name}: ${error?.message || error}${error?.remoteStacktrace ? `\n${error.remoteStacktrace}` : ''}`;
} finally {
  const living = pid && alive(pid);
  await program.quit().catch((error) => { if (!failure) failure = String(error.message); });
  stopLoad();
  const errors = results.filter((r) => r.error).length;
  console.log(`${results.length} of ${EXPORTS} exports answered, ${errors} with an error; program ${living ? 'alive' : 'DEAD'} at the end; load ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  if (failure) console.log(`failure: ${failure}\n${errorStack}\ndriver log (end):\n${program.log().split('\n').slice(-15).join('\n')}`);
  process.exitCode = living && !failure && results.length === EXPORTS && !errors ? 0 : 1;
}
