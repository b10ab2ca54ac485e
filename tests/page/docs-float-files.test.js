// Files a `--float` launch left for floating readers: until those readers
// exist they open as tabs and the main window comes forward.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, calls, emit } from './harness.mjs';
import { openMain, file, tabs, answer, toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const revealed = (page) => calls(page, 'reveal_main').then((list) => list.length);

test('floating-reader files open as tabs, leave the list and bring the main window forward', async () => {
  const { page, errors } = await openMain(env, {
    answers: {
      take_pending_files: { files: [], errors: [] },
      take_pending_float_files: {
        files: [file('/d/notes.md', '# Notes\n\nfloat me'), file('/d/more.md', '# More')],
        errors: ['/d/gone.md: No such file or directory (os error 2)'],
      },
    },
  });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'reveal_main'));
  assert.deepEqual(await tabs(page), ['notes.md', 'more.md*']);
  assert.match(await page.textContent('#prose'), /^More/);
  // The tabs were there before the window was brought forward.
  const order = await page.evaluate(() => window.__standIn.calls.map((c) => c.command)
    .filter((c) => c === 'take_pending_float_files' || c === 'reveal_main'));
  assert.deepEqual(order, ['take_pending_float_files', 'reveal_main']);
  // A batch that holds files does not show its error lines.
  assert.equal(await toastText(page), '');

  // A later float launch sends its event; a batch of errors only is toasted and reveals nothing.
  await answer(page, 'take_pending_float_files', { files: [], errors: ['/d/x.png: Expected .md, .markdown or .txt'] });
  await emit(page, 'quorvale://pending-float');
  await page.waitForFunction(() => document.getElementById('toast').classList.contains('on'));
  assert.equal(await toastText(page), 'Could not read file: /d/x.png: Expected .md, .markdown or .txt');
  assert.equal(await revealed(page), 1);
  assert.deepEqual(await tabs(page), ['notes.md', 'more.md*']);
  assert.deepEqual(errors, []);
});

test('a failed drain of floating-reader files is quiet and opens nothing', async () => {
  const { page, errors } = await openMain(env, {
    answers: { take_pending_files: { files: [], errors: [] }, take_pending_float_files: { error: 'boom' } },
  });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'take_pending_float_files'));
  await page.evaluate(() => import('/docs/float-files.js').then((m) => m.loadPendingFloatFiles()));
  assert.deepEqual(await tabs(page), []);
  assert.equal(await toastText(page), '');
  assert.equal(await revealed(page), 0);
  assert.deepEqual(errors, []);
});
