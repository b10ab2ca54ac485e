// Pasting to read in the real engine: the text belongs to another X client,
// as when it was copied in an editor. Only an end-to-end test sees whether
// the engine lets the page read it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { startProgram, waitFor, dismissGuide, inPage } from './driver.mjs';

// Another program takes the clipboard with `text` and serves it until killed.
async function ownClipboard(t, env, text) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  t.after(() => owner.kill());
  await waitFor(() => spawnSync('xclip', ['-o', '-selection', 'clipboard'], { env, encoding: 'utf8' }).stdout === text,
    30000, 'the clipboard owner');
}

const prose = (driver) => driver.executeScript('return document.getElementById("prose").textContent');
const tabCount = (driver) => driver.executeScript('return document.querySelectorAll("#tabBar .tab").length');

test('text copied in another program pastes with Ctrl+V and with the start page\'s button', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;
  // A first start on a crowded machine can take minutes; the guide shows once it is done.
  await waitFor(() => driver.executeScript('return !!document.querySelector("#guideModal.on")'), 300000, 'the guide');
  await dismissGuide(driver);

  await ownClipboard(t, program.env, '# From the editor\n\nCopied in another program: déjà vu, 复制, ✓.\n');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
  await waitFor(async () => /Copied in another program: déjà vu, 复制, ✓\./.test(await prose(driver)), 60000, 'the pasted text');
  assert.equal(await tabCount(driver), 1);

  // The start page again, and its Paste button with new text from another owner.
  await driver.actions().keyDown(Key.CONTROL).sendKeys('w').keyUp(Key.CONTROL).perform();
  await waitFor(async () => (await tabCount(driver)) === 0, 30000, 'the start page');
  await ownClipboard(t, program.env, 'Second text, from elsewhere.');
  // The start page's children rise in one after the other; click once they stand.
  await inPage(driver, () => Promise.all(document.getElementById('emptyState').getAnimations({ subtree: true })
    .map((animation) => animation.finished)).then(() => true));
  await driver.findElement(By.id('btnPasteEmpty')).click();
  await waitFor(async () => /Second text, from elsewhere\./.test(await prose(driver)), 60000, 'the second paste');
  assert.equal(await tabCount(driver), 1);
});
