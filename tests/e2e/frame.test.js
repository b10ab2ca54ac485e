// The page frame in the real program: the main window, a setting kept
// across a restart, and the page's own window buttons acting on the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { startProgram, makeHome, inPage, waitFor, dismissGuide } from './driver.mjs';
import { holdWash } from '../page/fixtures/wash.mjs';

test('the main window shows the frame at its configured size', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return document.documentElement.classList.contains("own-chrome")'), 60000, 'own chrome');
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  for (const id of ['btnTheme', 'btnSettings', 'btnWinMin', 'btnWinMax', 'btnWinClose']) {
    assert.ok(await driver.findElement(By.id(id)).isDisplayed(), id);
  }
  // No document yet: the tab bar is in the frame, empty and not shown.
  const tabBar = await driver.findElement(By.id('tabBar'));
  assert.match(await tabBar.getAttribute('class'), /\bis-empty\b/);
  assert.equal(await tabBar.isDisplayed(), false);
  assert.equal(await driver.executeScript('return document.documentElement.lang'), 'zh-CN');
});

test('a theme chosen in the page survives a restart of the program', async (t) => {
  const home = makeHome();
  const first = await startProgram({ home });
  await dismissGuide(first.driver);
  const before = await first.driver.executeScript('return document.documentElement.dataset.theme');
  await first.driver.findElement(By.id('btnTheme')).click();
  const chosen = before === 'dark' ? 'light' : 'dark';
  await waitFor(() => first.driver.executeScript(`return document.documentElement.dataset.theme === '${chosen}'`), 5000, 'theme switch');
  await first.quit();

  const second = await startProgram({ home });
  t.after(() => second.quit());
  // The markup starts light; wait until start-up has applied the stored choices.
  await waitFor(() => second.driver.executeScript('return document.documentElement.classList.contains("own-chrome")'), 10000, 'start-up');
  assert.equal(await second.driver.executeScript('return document.documentElement.dataset.theme'), chosen);
});

test('the page\'s window buttons act on the real window', async (t) => {
  const program = await startProgram();
  // Maximising needs a window manager; Xvfb has none of its own.
  const wm = spawn('openbox', [], { stdio: 'ignore', env: program.env });
  t.after(async () => { wm.kill(); await program.quit(); });
  const { driver } = program;
  await dismissGuide(driver);
  const isMaximized = () => inPage(driver, () => window.__BRIDGE__.window.getCurrentWindow().isMaximized());

  assert.equal(await isMaximized(), false);
  await driver.findElement(By.id('btnWinMax')).click();
  await waitFor(isMaximized, 5000, 'maximised');
  await driver.findElement(By.id('btnWinMax')).click();
  await waitFor(async () => !(await isMaximized()), 5000, 'restored');
});

test('a click during the theme wash reaches the button under the pointer', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;
  await dismissGuide(driver);
  await driver.executeScript(`(${holdWash})()`);
  await driver.findElement(By.id('btnTheme')).click();
  await waitFor(() => driver.executeScript('return window.__wash === "playing"'), 60000, 'the wash');
  // By point: the wash covers the button, so the driver cannot aim at it.
  const [x, y] = await driver.executeScript(`
    const r = document.getElementById('btnSettings').getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  await driver.actions().move({ x, y }).click().perform();
  await waitFor(() => driver.executeScript(
    'return document.getElementById("settingsModal").classList.contains("on") && window.__wash === "ended"'), 60000, 'the settings');
});
