// The first minute with the real program: the keyboard scrolls a document as
// soon as it shows, and a file deleted right after it opened is marked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { Key } from 'selenium-webdriver';
import { fileURLToPath } from 'node:url';
import { startProgram, makeHome, writeDoc, waitFor, inPage, BINARY } from './driver.mjs';

const DELETE_AFTER_READ = fileURLToPath(new URL('../../build/tests/e2e/fixture/delete_after_read', import.meta.url));

const longText = (tag) => Array.from({ length: 150 }, (_, i) => `## ${tag} section ${i}\n\nParagraph ${i} of ${tag}.\n`).join('\n');

// Where the reading column stands: 'top', 'end' or the offset in between.
const position = (driver) => driver.executeScript(`
  const wrap = document.getElementById('readerWrap');
  const max = wrap.scrollHeight - wrap.clientHeight;
  return max < 1000 ? 'short' : wrap.scrollTop <= 0 ? 'top' : wrap.scrollTop >= max - 2 ? 'end' : wrap.scrollTop;`);

const showing = (driver, text) => waitFor(() => driver.executeScript(
  'return !!document.querySelector("#tabBar .tab.active") && document.getElementById("prose").textContent.includes(arguments[0])', text),
60000, `"${text}" on screen`);

async function press(driver, ...keys) {
  const actions = driver.actions();
  const [key, ...mods] = keys.reverse();
  for (const mod of mods) actions.keyDown(mod);
  actions.sendKeys(key);
  for (const mod of mods) actions.keyUp(mod);
  await actions.perform();
}

const reaches = (driver, where) => waitFor(async () => {
  const at = await position(driver);
  return where === 'moved' ? typeof at === 'number' : at === where;
}, 30000, `the reading column at ${where}`);

test('the keys scroll a document as soon as it is opened, switched to or refreshed', async (t) => {
  const home = makeHome();
  const first = writeDoc(home.work, 'first.md', `# First\n\n${longText('first')}`);
  const second = writeDoc(home.work, 'second.md', `# Second\n\n${longText('second')}`);
  const program = await startProgram({ home, args: [first] });
  t.after(() => program.quit());
  const { driver } = program;

  await showing(driver, 'Paragraph 149 of first.');
  assert.equal(await position(driver), 'top');
  await press(driver, Key.END);
  await reaches(driver, 'end');
  await press(driver, Key.CONTROL, Key.HOME);
  await reaches(driver, 'top');
  await press(driver, Key.PAGE_DOWN);
  await reaches(driver, 'moved');
  const paged = await position(driver);
  await press(driver, Key.SPACE);
  await waitFor(async () => (await position(driver)) > paged, 30000, 'Space to page down');

  // Opened by a second launch.
  assert.equal(program.launch([second]).status, 0);
  await showing(driver, 'Paragraph 149 of second.');
  await press(driver, Key.CONTROL, Key.END);
  await reaches(driver, 'end');

  // Switched to with Ctrl+Tab: back where it was, and the keys work.
  await press(driver, Key.CONTROL, Key.TAB);
  await showing(driver, 'Paragraph 149 of first.');
  await reaches(driver, 'moved');
  await press(driver, Key.END);
  await reaches(driver, 'end');

  // Refreshed by an outside save.
  writeFileSync(first, `# First\n\n${longText('first')}\nSaved again.\n`);
  await showing(driver, 'Saved again.');
  await press(driver, Key.CONTROL, Key.HOME);
  await reaches(driver, 'top');
});

test('a file deleted within 100 ms of opening is marked missing', async (t) => {
  const home = makeHome();
  const keep = writeDoc(home.work, 'keep.md', '# Keep\n\nStays.\n');
  const program = await startProgram({ home, args: [keep] });
  t.after(() => program.quit());
  const { driver } = program;
  await showing(driver, 'Stays.');

  // The file goes the moment the program has read it.
  const brief = writeDoc(home.work, 'brief.md', '# Brief\n\nGone at once.\n');
  const deleter = spawn(DELETE_AFTER_READ, [brief], { stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  deleter.stdout.on('data', (chunk) => { said += chunk; });
  const deleted = new Promise((resolve) => deleter.on('exit', (code) => resolve(code)));
  await waitFor(() => said.includes('watching'), 10000, 'the deleter');
  const appeared = inPage(driver, () => new Promise((resolve) => {
    const seen = () => [...document.querySelectorAll('#tabBar .tab-name')].some((el) => el.textContent === 'brief.md');
    if (seen()) return resolve(Date.now());
    new MutationObserver((_, observer) => {
      if (!seen()) return;
      observer.disconnect();
      resolve(Date.now());
    }).observe(document.getElementById('tabBar'), { childList: true, subtree: true });
    return undefined;
  }));
  const launch = spawn(BINARY, [brief], { env: { ...program.env, DBUS_SESSION_BUS_ADDRESS: program.bus }, stdio: 'ignore' });
  const launched = new Promise((resolve) => launch.on('exit', (code) => resolve(code)));
  const tabAt = await appeared;
  assert.equal(await launched, 0);
  assert.equal(await deleted, 0);
  const goneAt = Number(/deleted (\d+)/.exec(said)[1]);
  assert.ok(goneAt - tabAt < 100, `deleted ${goneAt - tabAt} ms after its tab appeared`);

  await waitFor(() => driver.executeScript(`
    const tab = [...document.querySelectorAll('#tabBar .tab')].find((el) => el.textContent.includes('brief.md'));
    return !!tab && tab.classList.contains('missing');`), 15000, 'the missing mark');
  assert.equal(await driver.executeScript('return document.querySelectorAll("#tabBar .tab.missing").length'), 1);
});
