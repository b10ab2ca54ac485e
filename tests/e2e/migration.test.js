// The former profile carried over by the real program, with the real engine
// running on a fresh profile between a failed start and the next one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, renameSync, symlinkSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, makeHome, inPage } from './driver.mjs';

const probe = (driver) => driver.executeScript('return localStorage.getItem("quorvale.probe")');

test('a failed migration is done at the next start, after the engine ran on a fresh profile', async (t) => {
  // A former profile written by the engine itself: one run, then moved to the former name.
  const earlier = makeHome();
  const first = await startProgram({ home: earlier });
  await inPage(first.driver, () => localStorage.setItem('quorvale.probe', 'from the former profile'));
  await first.quit();
  const home = makeHome();
  renameSync(join(earlier.data, 'app.quorvale.reader'), join(home.data, 'app.brisel.reader'));
  // Something the migration refuses to copy: the attempt fails.
  const stray = join(home.data, 'app.brisel.reader', 'EBWebView', 'stray-link');
  symlinkSync('/etc/hostname', stray);

  const failed = await startProgram({ home });
  assert.equal(await probe(failed.driver), null);
  await failed.quit();
  assert.ok(existsSync(join(home.data, 'app.quorvale.reader', 'EBWebView')), 'the engine made its profile folder');
  assert.match(readFileSync(join(home.data, 'quorvale-migration.log'), 'utf8'),
    /^Quorvale profile migration failed: Unsupported link or special file in legacy application data\n$/);

  unlinkSync(stray);
  const mended = await startProgram({ home });
  t.after(() => mended.quit());
  assert.equal(await probe(mended.driver), 'from the former profile');
});
