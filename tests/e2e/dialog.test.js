// The native open dialog in the real program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { startProgram, waitFor, dismissGuide } from './driver.mjs';

test('the open dialog has no owner window and the window keeps running beside it', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;
  await dismissGuide(driver);
  const x = (tool, ...args) => spawnSync(tool, args, { env: program.env, encoding: 'utf8' });

  await driver.executeScript(`window.__batch = null;
    window.__BRIDGE__.core.invoke('open_markdown_files', {}).then((b) => { window.__batch = b; }, (e) => { window.__batch = String(e); });`);
  const dialog = await waitFor(() => x('xdotool', 'search', '--onlyvisible', '--name', '^Open Markdown$').stdout.trim().split('\n')[0],
    60000, 'the dialog');
  assert.match(x('xprop', '-id', dialog, 'WM_TRANSIENT_FOR').stdout, /WM_TRANSIENT_FOR:\s+not found/);
  // The page still answers while the dialog is open.
  assert.equal(await driver.executeScript('return document.querySelectorAll("#tabBar .tab").length'), 0);

  x('xdotool', 'windowfocus', '--sync', dialog);
  x('xdotool', 'key', '--clearmodifiers', 'Escape');
  const batch = await waitFor(() => driver.executeScript('return window.__batch'), 60000, 'the dialog\'s answer');
  assert.deepEqual(batch, { errors: [], files: [] });
});
