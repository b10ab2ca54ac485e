import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, makeHome, inPage, writeDoc, waitFor, webProcesses, alive, BINARY, CEILING_FLOOR_MS } from './driver.mjs';

const tabNames = (driver) => driver.executeScript(
  'return [...document.querySelectorAll("#tabBar .tab .tab-name")].map((e) => e.textContent)');

test('the main window opens with the page and answers its commands', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;

  assert.equal(await driver.getTitle(), 'Quorvale');
  assert.ok(await driver.executeScript('return !!(window.__BRIDGE__ && window.__BRIDGE__.core)'));

  assert.deepEqual(await inPage(driver, (c) => window.__BRIDGE__.core.invoke(c, {}), 'update_configuration'), { enabled: true });
  await assert.rejects(inPage(driver, (c) => window.__BRIDGE__.core.invoke(c, {}), 'Update_Configuration'),
    /^Error: Command Update_Configuration not found$/);
  await assert.rejects(inPage(driver, (c) => window.__BRIDGE__.core.invoke(c, {}), 'plugin:updater|check'),
    /^Error: Command plugin:updater\|check not allowed by ACL$/);
  await assert.rejects(inPage(driver, (c) => window.__BRIDGE__.core.invoke(c, { color: 5 }), 'set_window_edge'),
    /invalid args `color` for command `set_window_edge`: invalid type: integer `5`, expected a string/);
});

test('a second launch hands its file to the running instance and exits 0', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;
  const doc = writeDoc(program.home.work, 'notes.md', '# Notes\n\nSecond launch.\n');
  const before = readFileSync(doc);

  await inPage(driver, () => window.__BRIDGE__.event.listen('quorvale://pending', () => { window.__pendingSeen = (window.__pendingSeen || 0) + 1; }));
  const later = program.launch(['notes.md']);
  assert.equal(later.status, 0, later.stderr);

  await waitFor(() => driver.executeScript('return window.__pendingSeen || 0'), 10000, 'quorvale://pending');
  // The page drains the list itself when the event arrives.
  await waitFor(() => driver.executeScript(
    'return [...document.querySelectorAll("#tabBar .tab-name")].some((e) => e.textContent === "notes.md")'), 10000, 'the tab');
  assert.deepEqual(await inPage(driver, () => window.__BRIDGE__.core.invoke('take_pending_files', {})), { errors: [], files: [] });
  assert.deepEqual(readFileSync(doc), before);
});

test('without a display the program says why on standard error and ends with 101', () => {
  const home = makeHome();
  for (const display of [undefined, ':987']) {
    const env = { ...process.env, LOCALAPPDATA: home.data, XDG_DATA_HOME: home.data, XDG_CONFIG_HOME: join(home.root, 'config') };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    if (display) env.DISPLAY = display;
    const run = spawnSync(BINARY, [], { env, encoding: 'utf8', timeout: CEILING_FLOOR_MS });
    assert.equal(run.status, 101, `${display}: ${run.stderr}`);
    assert.match(run.stderr, /^error while running Quorvale: cannot open display: /m, String(display));
    assert.doesNotMatch(run.stderr, /Gtk-WARNING/, String(display));
  }
});

test('a later launch ends with 0 when the running instance does not answer', async (t) => {
  const program = await startProgram();
  const { driver } = program;
  const pid = await waitFor(() => program.pid(), 10000, 'the program');
  t.after(async () => {
    try { process.kill(pid, 'SIGCONT'); } catch { /* gone */ }
    await program.quit();
  });
  writeDoc(program.home.work, 'late.md', '# Late\n\nHanded over to a stopped instance.\n');

  process.kill(pid, 'SIGSTOP');
  // Two launches side by side: neither may hang (the ceiling is the spawn's own).
  const launches = [0, 1].map(() => new Promise((resolve) => {
    const child = spawn(BINARY, ['late.md'], { cwd: program.home.work, env: { ...program.env, DBUS_SESSION_BUS_ADDRESS: program.bus } });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const ceiling = setTimeout(() => child.kill('SIGKILL'), 90000);
    child.on('exit', (code, signal) => { clearTimeout(ceiling); resolve({ code, signal, stderr }); });
  }));
  for (const result of await Promise.all(launches)) {
    assert.equal(result.code, 0, `${result.signal} ${result.stderr}`);
    assert.match(result.stderr, /did not take this launch in time/);
  }

  // Once it goes on, the instance still runs its page.
  process.kill(pid, 'SIGCONT');
  assert.equal(await driver.executeScript('return document.title'), 'Quorvale');
});

test('a --float launch opens its files in a floating reader, a later one adds a layer there', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'float.md', '# Float\n\nMeant for a floating reader.\n');
  // A window manager, so that minimising the window is real.
  const wm = spawn('openbox', [], { stdio: 'ignore' });
  const program = await startProgram({ home, args: ['--float', doc] });
  t.after(async () => { await program.quit(); wm.kill(); });
  const { driver } = program;
  const titled = (name) => spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${name} \u00b7 Quorvale$`],
    { encoding: 'utf8' }).stdout.trim() !== '';

  await waitFor(() => titled('float.md'), 60000, 'the floating reader');
  assert.deepEqual(await tabNames(driver), []);
  assert.deepEqual(await inPage(driver, () => window.__BRIDGE__.core.invoke('take_pending_float_files', {})), { errors: [], files: [] });

  // A later float launch lands as the new front layer of that reader.
  writeDoc(home.work, 'second.md', '# Second\n');
  const later = program.launch(['--float', 'second.md']);
  assert.equal(later.status, 0, later.stderr);
  await waitFor(() => titled('second.md'), 60000, 'the second layer in front');
  assert.deepEqual(await tabNames(driver), []);
});

test('closing the program ends its web processes even while a page is busy', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const pid = await waitFor(() => program.pid(), 20000, 'the program');
  const web = await waitFor(() => { const list = webProcesses(pid); return list.length ? list : null; }, 20000, 'a web process');
  // The page stays busy far longer than any ceiling below.
  await program.driver.executeScript('setTimeout(() => { const end = Date.now() + 300000; while (Date.now() < end); }, 50)');
  await program.quit();
  assert.equal(alive(pid), false, 'the program ended');
  await waitFor(() => web.every((p) => !alive(p)), 20000, 'the web processes to end');
});
