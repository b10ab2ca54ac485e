// The road of one file through the real program: launch, second launch,
// outside edits, a vanished file and a drop. The reader never writes into
// a document: every test checks its files byte for byte at the end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startProgram, makeHome, writeDoc, waitFor, wiggleUntil, startDragSource, dismissGuide, inPage } from './driver.mjs';

const tabNames = (driver) => driver.executeScript(
  'return [...document.querySelectorAll("#tabBar .tab .tab-name")].map((e) => e.textContent)');

// Answers the column's scroll offset once it and the column's width have
// held for five frames.
const steady = (driver) => inPage(driver, `() => new Promise((resolve) => {
  const wrap = document.getElementById('readerWrap');
  let last = '';
  let frames = 0;
  const look = () => {
    const now = wrap.clientWidth + ':' + wrap.scrollTop;
    frames = now === last ? frames + 1 : 0;
    last = now;
    if (frames >= 5) resolve(wrap.scrollTop);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})`);

function snapshot(paths) {
  const bytes = new Map(paths.map((p) => [p, readFileSync(p)]));
  return () => { for (const [p, b] of bytes) assert.deepEqual(readFileSync(p), b, `${p} was changed`); };
}

test('launch files open as tabs and a second launch adds its file', async (t) => {
  const home = makeHome();
  const a = writeDoc(home.work, 'alpha.md', '# Alpha\n\nFirst.\n');
  const b = writeDoc(home.work, 'Alpha.md', '# Beta\n\nSame name but for letter case: another file.\n');
  const c = writeDoc(home.work, 'gamma.markdown', '# Gamma\n\nThird.\n');
  const unchanged = snapshot([a, b, c]);
  const program = await startProgram({ home, args: [a, b] });
  t.after(() => program.quit());
  const { driver } = program;

  await waitFor(async () => (await tabNames(driver)).length === 2, 10000, 'two tabs');
  assert.deepEqual(await tabNames(driver), ['alpha.md', 'Alpha.md']);

  const later = program.launch(['gamma.markdown']);
  assert.equal(later.status, 0, later.stderr);
  await waitFor(async () => (await tabNames(driver)).length === 3, 10000, 'a third tab');
  assert.match(await driver.executeScript('return document.getElementById("prose").textContent'), /Third\./);
  unchanged();
});

test('an outside edit refreshes the tab in place with water traces; a deleted file is marked missing', async (t) => {
  const home = makeHome();
  const paragraphs = Array.from({ length: 120 }, (_, i) => `## Section ${i}\n\nParagraph ${i} of the long document.\n`);
  const doc = writeDoc(home.work, 'long.md', `# Long\n\n${paragraphs.join('\n')}`);
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return /Paragraph 119/.test(document.getElementById("prose").textContent)'), 10000, 'render');

  // The outline and the column come in beside the text and move it: scroll
  // once they have stopped, and read the place once it holds.
  await steady(driver);
  await driver.executeScript('const h = [...document.querySelectorAll("#prose h2")][60]; h.scrollIntoView({block: "start"});');
  const topBefore = await steady(driver);

  paragraphs[61] = '## Section 61\n\nParagraph 61, rewritten by an editor.\n';
  writeFileSync(doc, `# Long\n\n${paragraphs.join('\n')}`);
  const after = snapshot([doc]);
  await waitFor(() => driver.executeScript('return /rewritten by an editor/.test(document.getElementById("prose").textContent)'), 10000, 'refresh');
  await waitFor(() => driver.executeScript('return document.querySelectorAll(".trace-mark").length > 0'), 5000, 'water traces');
  const topAfter = await driver.executeScript('return document.getElementById("readerWrap").scrollTop');
  assert.ok(Math.abs(topAfter - topBefore) < 60, `position kept: ${topBefore} -> ${topAfter}`);
  after();

  unlinkSync(doc);
  await waitFor(() => driver.executeScript('return !!document.querySelector("#tabBar .tab.missing")'), 10000, 'missing mark');
});

test('a file dropped on the main window opens as a tab', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'dropped.md', '# Dropped\n\nArrived by a drop.\n');
  const unchanged = snapshot([doc]);
  const program = await startProgram({ home });
  t.after(() => program.quit());
  const { driver } = program;
  await dismissGuide(driver);

  const source = startDragSource([doc], { env: program.env });
  t.after(() => source.kill());
  await waitFor(() => source.shown(), 10000, 'the drag source\'s window');
  const xdotool = (...args) => spawnSync('xdotool', args, { env: program.env });
  xdotool('mousemove', '100', '900');
  xdotool('mousedown', '1');
  for (const [x, y] of [[120, 880], [300, 500]]) xdotool('mousemove', String(x), String(y));
  // The file is let go only once the page shows that the drag reached it.
  await wiggleUntil((x, y) => xdotool('mousemove', String(x), String(y)), 600, 400,
    () => driver.executeScript('return document.getElementById("dropOverlay").classList.contains("on")'),
    'the drag over the window');
  xdotool('mouseup', '1');

  await waitFor(async () => (await tabNames(driver)).includes('dropped.md'), 10000, 'the dropped file\'s tab');
  unchanged();
});

test('the keyboard opens the tab menu, and a rename field outlives a redraw of the tab bar', async (t) => {
  const home = makeHome();
  const a = writeDoc(home.work, 'a.md', '# A\n\nFirst.\n');
  const b = writeDoc(home.work, 'b.md', '# B\n\nSecond.\n');
  writeDoc(home.work, 'c.md', '# C\n\nThird.\n');
  const program = await startProgram({ home, args: [a, b] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(async () => (await tabNames(driver)).length === 2, 60000, 'two tabs');

  // Shift+F10 on the focused tab: the engine raises the menu at the tab's
  // bottom-left pixel, which the rounded corner leaves to the bar.
  await driver.executeScript('document.querySelector("#tabBar .tab.active").focus()');
  await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
  await waitFor(() => driver.executeScript('return !document.getElementById("tabMenu").hidden'), 30000, 'the tab menu');
  assert.equal(await driver.executeScript(
    'return document.activeElement.dataset.tabAct + " " + (document.activeElement.closest("#tabMenu") !== null)'), 'close true');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(() => driver.executeScript('return document.getElementById("tabMenu").hidden'), 30000, 'the menu closed');

  // F2 opens the field; a second launch redraws the bar while the reader types.
  await driver.executeScript('document.querySelector("#tabBar .tab").focus()');
  await driver.actions().sendKeys(Key.F2).perform();
  await waitFor(() => driver.executeScript('return document.activeElement?.classList.contains("tab-rename")'), 30000, 'the rename field');
  await driver.actions().sendKeys('renamed').perform();
  const later = program.launch(['c.md']);
  assert.equal(later.status, 0, later.stderr);
  // The tab under renaming shows the field in place of its name.
  await waitFor(() => driver.executeScript('return document.querySelectorAll("#tabBar .tab").length === 3'), 60000, 'a third tab');
  assert.deepEqual(await driver.executeScript(
    'const f = document.querySelector(".tab-rename"); return f && [f.value, document.activeElement === f];'), ['renamed.md', true]);
  await driver.actions().sendKeys('-two', Key.ENTER).perform();
  await waitFor(() => existsSync(join(home.work, 'renamed-two.md')), 30000, 'the file renamed');
  assert.equal(existsSync(a), false);
  assert.equal(readFileSync(join(home.work, 'renamed-two.md'), 'utf8'), '# A\n\nFirst.\n');
});
