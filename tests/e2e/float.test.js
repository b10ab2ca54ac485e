// Floating readers as real windows under a window manager: creation and
// cascade, titles, keep-above, the hand-off to the main window and the end
// of everything with the main window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { startProgram, makeHome, inPage, writeDoc, waitFor, webProcesses, alive } from './driver.mjs';

const invoke = (driver, command, args) => inPage(driver, (c, a) => window.__BRIDGE__.core.invoke(c, a), command, args);

function x(tool, ...args) {
  return spawnSync(tool, args, { encoding: 'utf8' }).stdout.trim();
}

// Visible windows whose title ends in the product's suffix: [{id, title}]
function floatingWindows() {
  const ids = x('xdotool', 'search', '--onlyvisible', '--name', ' \u00b7 Quorvale$').split('\n').filter(Boolean);
  return ids.map((id) => ({ id, title: x('xdotool', 'getwindowname', id) }));
}

function geometry(id) {
  const text = x('xdotool', 'getwindowgeometry', '--shell', id);
  return Object.fromEntries(text.split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]));
}

const doc = (id, name, path = '') => ({
  id, name, content: `# ${name}\n\nText of ${name}.`, lang: 'en', theme: 'light', reading: 'default', tone: '',
  font: 'sans', size: 16, path,
});

async function withProgram(t, env = {}) {
  const home = makeHome();
  const wm = spawn('openbox', [], { stdio: 'ignore' });
  const program = await startProgram({ home, env, args: [] });
  t.after(async () => { await program.quit(); wm.kill(); });
  await waitFor(() => program.driver.executeScript('return document.documentElement.dataset.shell === "native"'), 60000, 'the page');
  return { program, home };
}

test('floating readers open, cascade, take titles and pins, and go with the main window', async (t) => {
  const { program, home } = await withProgram(t);
  const { driver } = program;
  const path = writeDoc(home.work, 'alpha.md', '# Alpha\n');
  const pid = await waitFor(() => program.pid(), 20000, 'the program');
  const webAlone = await waitFor(() => { const list = webProcesses(pid); return list.length ? list : null; }, 20000, 'a web process');

  assert.equal(await invoke(driver, 'open_float', { document: doc('a1', 'alpha.md', path) }), 'created');
  await waitFor(() => floatingWindows().length === 1, 60000, 'the first floating reader');
  assert.equal(await invoke(driver, 'open_float', { document: doc('b1', 'beta.md'), newStack: true }), 'created');
  assert.equal(await invoke(driver, 'open_float', { document: doc('c1', 'gamma.md'), newStack: true }), 'created');
  await waitFor(() => floatingWindows().length === 3, 60000, 'three floating readers');
  // Each reader's page runs in a web process of its own, which ends with
  // the reader (below): what a closed reader took goes back. A reader is
  // shown before its process has started.
  const webAll = await waitFor(() => { const list = webProcesses(pid); return list.length === webAlone.length + 3 ? list : null; }, 60000, 'a web process for each reader');
  assert.equal(await invoke(driver, 'open_float', { document: doc('d1', 'delta.md'), newStack: true }), 'full');
  // The same file again brings its reader forward.
  assert.equal(await invoke(driver, 'open_float', { document: doc('zz', 'alpha.md', path) }), 'focused');

  const byTitle = Object.fromEntries(floatingWindows().map((w) => [w.title, w.id]));
  assert.deepEqual(Object.keys(byTitle).sort(), ['alpha.md · Quorvale', 'beta.md · Quorvale', 'gamma.md · Quorvale']);
  const [a, b, c] = ['alpha.md', 'beta.md', 'gamma.md'].map((n) => geometry(byTitle[`${n} · Quorvale`]));
  assert.deepEqual([b.X - a.X, b.Y - a.Y, c.X - a.X, c.Y - a.Y], [28, 28, 56, 56]);

  // Commands of floating readers are refused to the main window.
  await assert.rejects(invoke(driver, 'float_list', {}), /Invalid window/);

  // In the alpha reader: the pin keeps it above, its layers are listed by
  // creation, and the hand-off gives its only layer to the main window.
  const main = await driver.getWindowHandle();
  let alpha = null;
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    if ((await driver.executeScript('return window.__QUORVALE_AUX__ && window.__QUORVALE_AUX__.document.id')) === 'a1') alpha = handle;
  }
  assert.ok(alpha, 'the floating reader is a window of the session');
  await driver.switchTo().window(alpha);
  await waitFor(() => driver.executeScript('return !document.getElementById("btnPin").hidden'), 30000, 'the pin');
  // The plain cover it started under goes once its page is up: the page's
  // modules run a task before the document counts as loaded.
  await waitFor(() => driver.executeScript('return getComputedStyle(document.body).visibility === "visible"'), 30000, 'the cover to go');
  await driver.executeScript('document.getElementById("btnPin").click()');
  await waitFor(() => x('xprop', '-id', byTitle['alpha.md · Quorvale'], '_NET_WM_STATE').includes('_NET_WM_STATE_ABOVE'), 30000, 'keep-above');
  assert.deepEqual((await invoke(driver, 'float_list', {})).map((w) => [w.index, w.count]), [[2, 1], [3, 1]]);
  await driver.executeScript('document.getElementById("btnToMain").click()');
  await waitFor(() => !floatingWindows().some((w) => w.title.startsWith('alpha.md')), 60000, 'the alpha reader to close');
  await waitFor(() => webProcesses(pid).length === webAlone.length + 2, 60000, 'the alpha reader\'s web process to end');
  await driver.switchTo().window(main);
  await waitFor(() => driver.executeScript('return [...document.querySelectorAll("#tabBar .tab-name")].some((e) => e.textContent === "alpha.md")'), 60000, 'the handed tab');

  // The main window closes: every floating reader goes with it. The close
  // is asked for after the script has answered, which a closed window cannot.
  await driver.executeScript('setTimeout(() => window.__BRIDGE__.window.getCurrentWindow().close())');
  await waitFor(() => floatingWindows().length === 0, 60000, 'the floating readers to close');
  // Nothing keeps the program or any of its web processes alive.
  await waitFor(() => !alive(pid) && webAll.every((p) => !alive(p)), 60000, 'the program and its web processes to end');
});

test('at scale factor 2 the cascade step is 56 physical pixels', async (t) => {
  const { program } = await withProgram(t, { GDK_SCALE: '2' });
  const { driver } = program;
  assert.equal(await invoke(driver, 'open_float', { document: doc('a2', 'one.md') }), 'created');
  assert.equal(await invoke(driver, 'open_float', { document: doc('b2', 'two.md'), newStack: true }), 'created');
  await waitFor(() => floatingWindows().length === 2, 60000, 'two floating readers');
  const byTitle = Object.fromEntries(floatingWindows().map((w) => [w.title, geometry(w.id)]));
  const [one, two] = [byTitle['one.md · Quorvale'], byTitle['two.md · Quorvale']];
  // Only across: at this scale the window is taller than the test screen,
  // and the window manager holds it at the screen's top.
  assert.equal(two.X - one.X, 56);
});

// Presses at a point, moves there in small steps, releases at the end.
function drag(from, to) {
  x('xdotool', 'mousemove', String(from.x), String(from.y));
  x('xdotool', 'mousedown', '1');
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    const px = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const py = Math.round(from.y + ((to.y - from.y) * i) / steps);
    x('xdotool', 'mousemove', String(px), String(py));
    spawnSync('sleep', ['0.1']);
  }
  x('xdotool', 'mouseup', '1');
}

const windowTitled = (name) => floatingWindows().find((w) => w.title === `${name} · Quorvale`);

test('a layer dragged onto another floating reader moves there; dragged onto the desktop it gets a window of its own', async (t) => {
  const { program } = await withProgram(t);
  const { driver } = program;
  assert.equal(await invoke(driver, 'open_float', { document: doc('a1', 'a1.md') }), 'created');
  await waitFor(() => windowTitled('a1.md'), 60000, 'the first reader');
  assert.equal(await invoke(driver, 'open_float', { document: doc('a2', 'a2.md') }), 'added');
  await waitFor(() => windowTitled('a2.md'), 60000, 'the second layer in front');
  assert.equal(await invoke(driver, 'open_float', { document: doc('b1', 'b1.md'), newStack: true }), 'created');
  await waitFor(() => windowTitled('b1.md'), 60000, 'the second reader');
  x('xdotool', 'windowmove', windowTitled('b1.md').id, '1050', '150');
  await waitFor(() => geometry(windowTitled('b1.md').id).X === 1050, 30000, 'the second reader moved');

  // The front dot of a1's stack sits 27 px from the left and 69 px from the top.
  const a = geometry(windowTitled('a2.md').id);
  drag({ x: a.X + 27, y: a.Y + 69 }, { x: 1250, y: 450 });
  await waitFor(() => windowTitled('a1.md') && windowTitled('a2.md') && windowTitled('b1.md') === undefined, 60000,
    'the layer in the other reader');

  // Dragged from there onto empty desktop: a new reader with its corner 60 px left of and 20 px above the release.
  const b = geometry(windowTitled('a2.md').id);
  drag({ x: b.X + 27, y: b.Y + 69 }, { x: 300, y: 300 });
  await waitFor(() => floatingWindows().length === 3, 60000, 'a third reader');
  const spawned = floatingWindows().map((w) => ({ ...w, ...geometry(w.id) })).find((w) => w.X === 240 && w.Y === 280);
  assert.ok(spawned, JSON.stringify(floatingWindows().map((w) => [w.title, geometry(w.id)])));
  assert.equal(spawned.title, 'a2.md · Quorvale');
  assert.ok(windowTitled('b1.md'), 'the reader it left shows its own document again');
});

test('at scale factor 2 a layer dragged onto the desktop opens where it was released, in physical pixels', async (t) => {
  const { program } = await withProgram(t, { GDK_SCALE: '2' });
  const { driver } = program;
  assert.equal(await invoke(driver, 'open_float', { document: doc('s1', 's1.md') }), 'created');
  await waitFor(() => windowTitled('s1.md'), 60000, 'the reader');
  assert.equal(await invoke(driver, 'open_float', { document: doc('s2', 's2.md') }), 'added');
  await waitFor(() => windowTitled('s2.md'), 60000, 'the second layer in front');
  // Small and at the right, so that the new window fits the screen to its left.
  x('xdotool', 'windowsize', windowTitled('s2.md').id, '700', '800');
  x('xdotool', 'windowmove', windowTitled('s2.md').id, '900', '0');
  await waitFor(() => geometry(windowTitled('s2.md').id).X === 900, 30000, 'the reader moved');

  // The front dot at 27 x 69 logical pixels is at twice that on the screen.
  const a = geometry(windowTitled('s2.md').id);
  drag({ x: a.X + 54, y: a.Y + 138 }, { x: 400, y: 300 });
  await waitFor(() => floatingWindows().length === 2, 60000, 'a second reader');
  const spawned = floatingWindows().map((w) => ({ ...w, ...geometry(w.id) })).find((w) => w.id !== a.id && w.X === 340);
  assert.ok(spawned, JSON.stringify(floatingWindows().map((w) => [w.title, geometry(w.id)])));
  assert.equal(spawned.title, 's2.md · Quorvale');
  await waitFor(() => windowTitled('s1.md'), 60000, 'the reader it left shows its own document again');
});

// Where every document is now: the layers of each floating reader, the
// main window's tabs and whether its toast says the readers are full, and
// the shell's layer count of each reader (as the others list it: the layers
// it holds and those handed to it since).
async function whereDocuments(driver, main) {
  const readers = [];
  const counts = {};
  let tabs = [];
  let allFull = false;
  try {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      const seen = await driver.executeAsyncScript(`
        const done = arguments[0];
        const aux = window.__QUORVALE_AUX__;
        const names = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
        if (!aux) {
          // The toast of full readers, in the page's language.
          return import('/i18n/i18n.js').then(({ t }) => done({ tabs: names('#tabBar .tab-name'),
            allFull: (document.getElementById('toast')?.textContent || '') === t('stackAllFull') }), () => done(null));
        }
        if (aux.role !== 'float') return done(null);
        window.__BRIDGE__.core.invoke('float_list', {}).then((list) => done({ label: 'float-' + aux.document.id,
          layers: names('#stackDots .stack-dot .tip'), list }), () => done(null));`);
      if (seen?.layers) {
        readers.push({ label: seen.label, layers: seen.layers });
        for (const other of seen.list) counts[other.label] = other.count;
      }
      if (seen?.tabs) ({ tabs, allFull } = seen);
    }
  } catch {
    return null;  // a window went while it was looked at: look again
  } finally {
    await driver.switchTo().window(main);
  }
  // Every reader shows what the shell has handed it (needs two readers,
  // which list each other).
  const settled = readers.length > 1 && readers.every((r) => counts[r.label] === r.layers.length);
  return { readers: readers.map((r) => r.layers), tabs, allFull, settled };
}

// Waits until each name is a layer of a reader or a tab of the main window.
async function waitPlaced(driver, main, names, what) {
  return waitFor(async () => {
    const where = await whereDocuments(driver, main);
    if (!where) return null;
    const shown = new Set([...where.readers.flat(), ...where.tabs]);
    return names.every((name) => shown.has(name)) ? where : null;
  }, 180000, what);
}

function assertLimits(where) {
  assert.ok(where.readers.length <= 3, JSON.stringify(where.readers));
  for (const layers of where.readers) assert.ok(layers.length <= 5, JSON.stringify(where.readers));
}

// Each name once: in a reader, or as a tab.
function assertOnce(where, names) {
  const all = [...where.readers.flat(), ...where.tabs];
  for (const name of names) assert.equal(all.filter((n) => n === name).length, 1, `${name}: ${JSON.stringify(where)}`);
}

const names = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix}${i + 1}.md`);

// Which reader takes a file follows the window focus, which the window
// manager moves as readers appear: counts below hold whatever the order.
test('files handed over with --float land in readers, and those past the limits as tabs', async (t) => {
  // First launch with seven files: all in readers, five at most in each.
  const home = makeHome();
  const first = names('f', 7);
  const paths = first.map((name) => writeDoc(home.work, name, `# ${name}\n`));
  const wm = spawn('openbox', [], { stdio: 'ignore' });
  const program = await startProgram({ home, args: ['--float', ...paths] });
  t.after(async () => { await program.quit(); wm.kill(); });
  const { driver } = program;
  const main = await driver.getWindowHandle();
  let where = await waitPlaced(driver, main, first, 'the seven launch files');
  assertLimits(where);
  assertOnce(where, first);
  assert.ok(!where.tabs.some((name) => first.includes(name)), JSON.stringify(where.tabs));

  // Twenty more from a later launch while those readers are open: what the
  // readers cannot take opens as tabs, with one toast.
  const more = names('e', 20);
  const morePaths = more.map((name) => writeDoc(home.work, name, `# ${name}\n`));
  assert.equal(program.launch(['--float', ...morePaths]).status, 0);
  where = await waitPlaced(driver, main, [...first, ...more], 'the twenty files of the second launch');
  assertLimits(where);
  assertOnce(where, [...first, ...more]);
  assert.ok(more.some((name) => where.tabs.includes(name)));
  assert.ok(where.allFull);
});

test('twenty float buttons pressed in a row fill the readers and say the rest are full', async (t) => {
  const { program, home } = await withProgram(t);
  const { driver } = program;
  const main = await driver.getWindowHandle();
  const files = names('c', 20);
  const paths = files.map((name) => writeDoc(home.work, name, `# ${name}\n`));
  assert.equal(program.launch(paths).status, 0);
  await waitFor(() => driver.executeScript('return document.querySelectorAll("#tabBar .tab").length === 20'), 60000, 'twenty tabs');
  await driver.executeScript('document.querySelectorAll("#tabBar .tab .tab-float").forEach((button) => button.click())');
  const where = await waitFor(async () => {
    const seen = await whereDocuments(driver, main);
    return seen?.settled && seen.allFull ? seen : null;
  }, 180000, 'the readers to show what they were given, and the toast');
  assertLimits(where);
  assert.equal(new Set(where.readers.flat()).size, where.readers.flat().length);
  assert.ok(where.readers.flat().length > 5, JSON.stringify(where.readers));
  assert.deepEqual(where.tabs.sort(), [...files].sort());
});

test('twenty opens at once make at most three readers and lose no layer', async (t) => {
  const { program } = await withProgram(t);
  const { driver } = program;
  const main = await driver.getWindowHandle();
  const openAll = (prefix, newStack) => inPage(driver, (prefix, newStack) => Promise.all(
    Array.from({ length: 20 }, (_, i) => window.__BRIDGE__.core.invoke('open_float', {
      document: {
        id: `${prefix}${i + 1}`, name: `${prefix}${i + 1}.md`, content: `# ${prefix}${i + 1}`, lang: 'en', theme: 'light',
        reading: 'default', tone: '', font: 'sans', size: 16, path: '',
      },
      newStack,
    }))), prefix, newStack);
  const count = (answers) => answers.reduce((all, a) => ({ ...all, [a]: (all[a] || 0) + 1 }), {});

  assert.deepEqual(count(await openAll('n', true)), { created: 3, full: 17 });
  await waitFor(() => floatingWindows().length === 3, 180000, 'three readers');
  await invoke(driver, 'close_float', { id: null });
  await waitFor(() => floatingWindows().length === 0, 180000, 'no reader');

  const answers = await openAll('s', false);
  const { created = 0, added = 0, full = 0 } = count(answers);
  assert.ok(created <= 3 && created + added + full === 20 && full >= 5, JSON.stringify(answers));
  const placed = names('s', 20).filter((_, i) => answers[i] !== 'full');
  const where = await waitPlaced(driver, main, placed, 'every placed layer in a reader');
  assertLimits(where);
  assert.deepEqual(where.readers.flat().sort(), placed.sort());
});

test('a file named like a held one but for letter case is another file and gets its own layer', async (t) => {
  const { program, home } = await withProgram(t);
  const { driver } = program;
  const main = await driver.getWindowHandle();
  const upper = writeDoc(home.work, 'Notes.md', '# Upper\n');
  const lower = writeDoc(home.work, 'notes.md', '# lower\n');
  assert.equal(await invoke(driver, 'open_float', { document: doc('u1', 'Notes.md', upper) }), 'created');
  assert.equal(await invoke(driver, 'open_float', { document: doc('l1', 'notes.md', lower) }), 'added');
  const where = await waitPlaced(driver, main, ['Notes.md', 'notes.md'], 'both files as layers');
  assert.deepEqual(where.readers.map((layers) => [...layers].sort()), [['Notes.md', 'notes.md']]);
});
