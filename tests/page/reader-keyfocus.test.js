// A document just opened, switched to or refreshed takes the keyboard focus
// for its reading column, so the scrolling keys work at once; a field the
// reader types in, or an open dialog, keeps the focus.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, emit } from './harness.mjs';
import { openMain, file, answer, longDoc, shelfSettled } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el.id || el.dataset.case || el.tagName;
});

async function refresh(page, text) {
  await answer(page, 'open_recent_file', file('/d/a.md', text));
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  await page.waitForFunction((text) => document.getElementById('prose').textContent.includes(text.slice(-20)), text);
}

test('a shown document takes the focus for the scrolling keys; a field or a dialog keeps it', async () => {
  const { page, errors } = await openMain(env, {
    answers: { take_pending_files: { files: [file('/d/a.md', longDoc()), file('/d/b.md', longDoc(6, 8, ' b'))], errors: [] } },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  await shelfSettled(page);
  assert.equal(await focused(page), 'readerWrap');
  await page.keyboard.press('End');
  await page.waitForFunction(() => {
    const wrap = document.getElementById('readerWrap');
    return wrap.scrollHeight > 2 * wrap.clientHeight && wrap.scrollTop >= wrap.scrollHeight - wrap.clientHeight - 2;
  });

  // A button holding the focus gives it up when the reader switches documents.
  await page.focus('#btnSettings');
  await page.keyboard.press('Control+Tab');
  await page.waitForFunction(() => document.getElementById('prose').textContent.includes('Paragraph 1.1 words'));
  assert.equal(await focused(page), 'readerWrap');
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => document.getElementById('readerWrap').scrollTop > 0);

  const cases = {
    'a text field': () => {
      const input = Object.assign(document.createElement('input'), { type: 'text' });
      input.dataset.case = 'a text field';
      document.getElementById('tabBar').append(input);
      input.focus();
    },
    'an editable element': () => {
      const box = document.createElement('div');
      box.contentEditable = 'true';
      box.dataset.case = 'an editable element';
      document.getElementById('tabBar').append(box);
      box.focus();
    },
    'an open dialog': () => {
      document.getElementById('btnSettings').click();
      document.getElementById('btnSettingsX').focus();
    },
  };
  let round = 0;
  for (const [name, arrange] of Object.entries(cases)) {
    await page.evaluate(`(${arrange})()`);
    const before = await focused(page);
    round += 1;
    await refresh(page, `${longDoc()}\n\nRefreshed, round ${round}.`);
    assert.equal(await focused(page), before, name);
    await page.keyboard.press('Escape');
    await page.evaluate(() => document.querySelectorAll('[data-case]').forEach((el) => el.remove()));
  }
  // With nothing holding the focus, a refresh gives it to the reading column.
  await refresh(page, `${longDoc()}\n\nRefreshed once more.`);
  assert.equal(await focused(page), 'readerWrap');
  assert.deepEqual(errors, []);
});
