// Renaming a file from its tab in the real program: the file moves on disk,
// the watch follows it to the new name, and nothing else in the folder is
// touched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, By } from 'selenium-webdriver';
import { startProgram, makeHome, writeDoc, waitFor, inPage } from './driver.mjs';

const tabNames = (driver) => driver.executeScript(
  'return [...document.querySelectorAll("#tabBar .tab .tab-name")].map((e) => e.textContent)');
const toast = (driver) => driver.executeScript('return document.getElementById("toast").textContent');

async function renameFirstTab(driver, name) {
  // F2 on the focused tab (this driver sends no double clicks).
  await driver.findElement(By.css('#tabBar .tab .tab-name')).click();
  await driver.actions().sendKeys(Key.F2).perform();
  await driver.findElement(By.css('.tab-rename'));
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(name).perform();
  await driver.actions().sendKeys(Key.ENTER).perform();
}

test('a file renamed from its tab is renamed on disk and still refreshes on outside edits', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'draft.md', '# Draft\n\nFirst words.\n');
  const other = writeDoc(home.work, 'Final.md', '# Another file\n');
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(async () => (await tabNames(driver)).length === 1, 30000, 'the tab');

  // A name that is taken is refused by the system; both files stay as they were.
  await renameFirstTab(driver, 'Final');
  await waitFor(async () => (await toast(driver)).startsWith('重命名失败'), 10000, 'the refusal');
  assert.equal(await toast(driver), '重命名失败: A file with that name already exists');
  assert.equal(readFileSync(doc, 'utf8'), '# Draft\n\nFirst words.\n');
  assert.equal(readFileSync(other, 'utf8'), '# Another file\n');

  await renameFirstTab(driver, 'Chapter one');
  const renamed = join(home.work, 'Chapter one.md');
  await waitFor(async () => (await tabNames(driver))[0] === 'Chapter one.md', 10000, 'the renamed tab');
  assert.equal(await toast(driver), '已重命名');
  assert.equal(existsSync(doc), false);
  assert.equal(readFileSync(renamed, 'utf8'), '# Draft\n\nFirst words.\n');
  assert.deepEqual(readdirSync(home.work).sort(), ['Chapter one.md', 'Final.md']);
  assert.equal(await driver.executeScript('return document.getElementById("fileName").textContent'), 'Chapter one.md');

  // The watch has moved to the new name: an outside edit refreshes the tab.
  await waitFor(() => inPage(driver, () => import('/docs/live.js').then((m) => m.live.last)).then((last) => last === renamed),
    10000, 'the new watch list');
  writeFileSync(renamed, '# Draft\n\nEdited after the rename.\n');
  await waitFor(() => driver.executeScript('return /Edited after the rename/.test(document.getElementById("prose").textContent)'),
    30000, 'the refresh');
  assert.equal(await driver.executeScript('return !!document.querySelector("#tabBar .tab.missing")'), false);
});
