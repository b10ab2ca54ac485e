import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startProgram, inPage, writeDoc, waitFor } from './driver.mjs';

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
