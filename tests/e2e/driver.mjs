// Drives the real program through WebKitWebDriver. Every session gets its
// own D-Bus session bus (so single-instance hand-off stays inside the test)
// and its own data folders (so page storage starts empty unless reused).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

// QUORVALE_BINARY: another build of the program (the benchmarks compare two).
export const BINARY = process.env.QUORVALE_BINARY || fileURLToPath(new URL('../../build/quorvale', import.meta.url));
// The name ps shows for a program: the kernel keeps 15 characters.
const commandOf = (binary) => basename(binary).slice(0, 15);

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Every wait ends as soon as its state is there. Its ceiling is never below
// three minutes: a starved two-core machine has taken over a minute to open
// a window, and a short ceiling there fails a test that is right.
export const CEILING_FLOOR_MS = 180000;

async function waitFor(check, timeout = CEILING_FLOOR_MS, what = 'condition') {
  const end = Date.now() + Math.max(timeout, CEILING_FLOOR_MS);
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The program's process id in the process group of a driver, or 0.
function programPid(group, command) {
  const ps = spawnSync('ps', ['-eo', 'pgid=,pid=,comm='], { encoding: 'utf8' });
  for (const line of ps.stdout.split('\n')) {
    const [pgid, pid, name] = line.trim().split(/\s+/);
    if (Number(pgid) === group && name === command) return Number(pid);
  }
  return 0;
}
const programRunning = (group, command) => programPid(group, command) !== 0;
// The engine's helpers the program started in that group: its storage
// process writes the page's last values after the program has gone.
function engineHelpersRunning(group) {
  const ps = spawnSync('ps', ['-eo', 'pgid=,comm='], { encoding: 'utf8' });
  return ps.stdout.split('\n').some((line) => {
    const [pgid, name] = line.trim().split(/\s+/);
    return Number(pgid) === group && /^WebKit(Network|Web)Pro/.test(name);
  });
}

// A fresh home for one run of the program: data folder, working folder.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'quorvale-e2e-'));
  const data = join(root, 'data');
  const work = join(root, 'work');
  mkdirSync(data, { recursive: true });
  mkdirSync(work, { recursive: true });
  return { root, data, work };
}

// The page's storage of a profile the engine has not made yet: its
// localStorage database, in the engine's own format (values in UTF-16).
export function seedStorage(home, entries) {
  const dir = join(home.data, 'app.quorvale.reader', 'EBWebView', 'data', 'localstorage');
  mkdirSync(dir, { recursive: true });
  const quote = (text) => `'${text.replaceAll("'", "''")}'`;
  const rows = Object.entries(entries)
    .map(([key, value]) => `INSERT INTO ItemTable VALUES (${quote(key)}, X'${Buffer.from(value, 'utf16le').toString('hex')}');`);
  const sql = `CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);${rows.join('')}`;
  const done = spawnSync('sqlite3', [join(dir, 'quorvale_localhost_0.localstorage'), sql], { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`seeding page storage failed: ${done.stderr || done.error}`);
}

// A fresh profile starts as if the daily update check had just run, so that
// no run reaches the network; a test about updates asks for the check
// (`updateCheck`) and serves it itself. A home holding the former profile is
// left to the migration, which copies only what the new profile lacks.
function skipUpdateCheck(home) {
  const exists = (name) => existsSync(join(home.data, name));
  if (exists('app.quorvale.reader') || exists('app.brisel.reader')) return;
  seedStorage(home, { 'quorvale.updateCheckedAt': String(Date.now()) });
}

// Starts the program (or a test build of it, `binary`) on `args` under a new
// driver. Answers { driver, home, bus, launch(args), quit() }.
export async function startProgram({ args = [], home = makeHome(), env = {}, updateCheck = false, binary = BINARY } = {}) {
  const command = commandOf(binary);
  if (!updateCheck) skipUpdateCheck(home);
  const port = await freePort();
  const busFile = join(home.root, `bus-${port}`);
  const childEnv = {
    ...process.env, LOCALAPPDATA: home.data, XDG_DATA_HOME: home.data, XDG_CONFIG_HOME: join(home.root, 'config'),
    XDG_CACHE_HOME: join(home.root, 'cache'), ...env,
  };
  const child = spawn('dbus-run-session', ['--', 'sh', '-c',
    `printf %s "$DBUS_SESSION_BUS_ADDRESS" > "${busFile}"; exec WebKitWebDriver --port=${port}`],
  { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let driverLog = '';
  child.stderr.on('data', (d) => { driverLog += d; });
  await waitFor(() => existsSync(busFile) && readFileSync(busFile, 'utf8').length > 0, 10000, 'the session bus');
  const bus = readFileSync(busFile, 'utf8');

  const capabilities = {
    browserName: 'Quorvale',
    'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
  };
  let driver;
  await waitFor(async () => {
    try {
      driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
      return true;
    } catch (error) {
      if (/ECONNREFUSED/.test(String(error))) return false;
      throw new Error(`${error}\n${driverLog}`);
    }
  }, 20000, 'the WebDriver session');

  return {
    driver,
    home,
    bus,
    env: childEnv,
    pid: () => programPid(child.pid, command),
    // What the driver and the program printed so far.
    log: () => driverLog,
    // A later launch of the program on the same session bus.
    launch(laterArgs, cwd = home.work) {
      return spawnSync(binary, laterArgs, { cwd, env: { ...childEnv, DBUS_SESSION_BUS_ADDRESS: bus }, timeout: CEILING_FLOOR_MS, encoding: 'utf8' });
    },
    async quit() {
      try { await driver.quit(); } catch { /* already gone */ }
      // Let the program end on its own (it writes page storage on the way
      // out) before the driver and the bus go.
      await waitFor(() => !programRunning(child.pid, command), 10000, 'the program to exit').catch(() => {});
      await waitFor(() => !engineHelpersRunning(child.pid), 10000, 'the engine\'s processes to end').catch(() => {});
      try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
      // The program's standard error comes through the driver: a toolkit
      // assertion there is a fault of the shell, whatever the test checked.
      // Except tree-view ones: the shell has no tree view, but the toolkit's
      // file chooser has, for the completion of a typed path, and asserts on
      // it when the dialog closes while that completion still loads a folder
      // (a test types a path and presses Return faster than a reader).
      const critical = driverLog.split('\n').filter((line) => /-CRITICAL \*\*/.test(line)
        && !/: gtk_tree_(view|selection)_\w+: assertion/.test(line));
      if (critical.length) throw new Error(`the program printed toolkit assertions:\n${critical.join('\n')}`);
    },
  };
}

// Runs an async function in the page and answers its result (or throws its error text).
export async function inPage(driver, body, ...args) {
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    Promise.resolve().then(() => (${body})(...args))
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));
  `, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

// The web processes of the program, by their parent.
export function webProcesses(programPid) {
  const ps = spawnSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' }).stdout;
  return ps.split('\n').map((line) => line.trim().split(/\s+/))
    .filter(([, ppid, name]) => Number(ppid) === programPid && /WebKitWebProc/.test(name || ''))
    .map(([pid]) => Number(pid));
}

export const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

export function writeDoc(dir, name, text) {
  const path = join(dir, name);
  writeFileSync(path, text);
  return path;
}

export { waitFor };

// Starts the drag-source fixture: a window of its own from which `files`
// can be dragged. `source.shown()` is true once that window is on the screen.
export function startDragSource(files, options = {}) {
  const path = fileURLToPath(new URL('../../build/tests/e2e/fixture/drag_source', import.meta.url));
  const source = spawn(path, files, { ...options, stdio: ['ignore', 'pipe', 'ignore'] });
  let said = '';
  source.stdout.on('data', (chunk) => { said += chunk; });
  source.shown = () => said.includes('ready');
  return source;
}

// Moves the pointer a pixel to and fro at (x, y) until `reached()` answers
// true. A window under a drag answers a position only once the drag has
// reached it, and a pointer standing still sends no further motion.
// `move(x, y)` moves the pointer (xdotool on the test's display).
export async function wiggleUntil(move, x, y, reached, what) {
  let wiggle = 0;
  await waitFor(() => {
    wiggle ^= 1;
    move(x + wiggle, y);
    return reached();
  }, CEILING_FLOOR_MS, what);
}

// A first run opens the welcome guide once the start-up step has taken the
// launch files; close it. The ceilings are generous: a busy machine starts
// the program slowly, and each wait ends as soon as its state is there.
export async function dismissGuide(driver) {
  const { Key } = await import('selenium-webdriver');
  await waitFor(() => driver.executeScript('return !!document.querySelector("#guideModal.on")'), 60000, 'the guide');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(() => driver.executeScript('return !document.querySelector(".modal-backdrop.on, .modal-backdrop.closing")'), 30000, 'no dialog');
}
