// Highlights in the real program: made through the selection toolbar, kept
// in page storage across a restart, and never written into the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { By } from 'selenium-webdriver';
import { startProgram, makeHome, writeDoc, waitFor, inPage } from './driver.mjs';

const TEXT = '# Notes test\n\nThe quick brown fox jumps over the **lazy** dog.\n\nEnergy $E=mc^2$ stays.\n';
const marks = (driver) => driver.executeScript(
  'return [...document.querySelectorAll("#prose mark.anno")].map((m) => m.textContent)');

test('a highlight made in the program is there again after a restart; the file is unchanged', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'notes.md', TEXT);
  const before = readFileSync(doc);
  let program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  let { driver } = program;
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose p")'), 30000, 'the document');

  await inPage(driver, () => {
    const text = document.querySelector('#prose p').firstChild;
    const range = document.createRange();
    range.setStart(text, 4);
    range.setEnd(text, 19);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await waitFor(() => driver.executeScript('return !document.getElementById("selBar").hidden'), 10000, 'the toolbar');
  await driver.findElement(By.css('#selSwatches [data-color="blue"]')).click();
  await waitFor(async () => (await marks(driver)).length === 1, 10000, 'the mark');
  assert.deepEqual(await marks(driver), ['quick brown fox']);
  await program.quit();

  program = await startProgram({ home, args: [doc] });
  ({ driver } = program);
  await waitFor(async () => (await marks(driver)).length === 1, 30000, 'the mark after the restart');
  assert.deepEqual(await marks(driver), ['quick brown fox']);
  assert.equal(await driver.executeScript('return document.querySelector("#prose mark.anno").dataset.color'), 'blue');
  assert.equal(await driver.executeScript('return document.querySelectorAll("#annoList li").length'), 1);
  assert.deepEqual(readFileSync(doc), before);
});
