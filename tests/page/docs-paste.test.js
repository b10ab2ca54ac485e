import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, emit, callInPage, calls } from './harness.mjs';
import { BASE, openMain, tabs, toastText, answer } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const CLIPBOARD = ['clipboard-read', 'clipboard-write'];
// In a shell role the page asks the bridge for the text; a text field still
// takes the engine's own paste.
const setClipboard = async (page, text) => {
  await page.evaluate((text) => navigator.clipboard.writeText(text), text);
  if (await page.evaluate(() => !!window.__standIn)) await answer(page, 'clipboard.readText', text);
};

// Presses the keys, then waits until the page has read the clipboard for
// them, or (when the keys should not paste) until a read would have ended.
async function pressPaste(page, keys = 'Control+v', { pastes = true } = {}) {
  await page.evaluate(() => { window.__reads = window.__reads ?? 0; });
  await page.keyboard.press(keys);
  if (pastes) await page.waitForFunction(() => window.__pasted > window.__reads && (window.__reads = window.__pasted));
  else await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

test('pasting opens the clipboard text as a numbered pasted document', async () => {
  const { page, errors } = await openMain(env, { permissions: CLIPBOARD });
  // The start-up step has taken the pending files before the first paste.
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'take_pending_files'));
  // Counts finished clipboard reads through the bridge.
  await page.evaluate(() => {
    window.__pasted = 0;
    const { clipboard } = window.__BRIDGE__;
    const read = clipboard.readText;
    clipboard.readText = () => read().finally(() => setTimeout(() => { window.__pasted += 1; }));
  });
  await setClipboard(page, '# Pasted\n\nSome words.');
  await pressPaste(page);
  assert.deepEqual(await tabs(page), ['Untitled*']);
  assert.equal(await toastText(page), 'Pasted and ready to read');
  assert.match(await page.textContent('#prose'), /Some words/);
  await pressPaste(page); // the same text again: a tab of its own
  await pressPaste(page);
  assert.deepEqual(await tabs(page), ['Untitled', 'Untitled 2', 'Untitled 3*']);

  const state = await page.evaluate(() => import('/docs/state.js').then((s) => ({
    keys: [...s.pastedAnnotations.keys()],
    ids: [...s.docs.keys()],
    ephemeral: [...s.docs.values()].every((d) => d.ephemeral),
    kept: localStorage.getItem('quorvale.content'),
  })));
  assert.deepEqual(state.keys, state.ids.map((id) => `paste:${id}`));
  assert.equal(state.ephemeral, true);
  assert.notEqual(state.kept, '# Pasted\n\nSome words.');

  await page.evaluate(() => import('/docs/state.js').then(async (s) => (await import('/docs/docs.js')).closeDocs([...s.docs.keys()])));
  assert.equal(await page.evaluate(() => import('/docs/state.js').then((s) => s.pastedAnnotations.size)), 0);
  await pressPaste(page);
  assert.deepEqual(await tabs(page), ['Untitled 4*']);

  // Not with Shift or Alt, not in a text field, not for blank text.
  await pressPaste(page, 'Control+Shift+V', { pastes: false });
  await pressPaste(page, 'Control+Alt+V', { pastes: false });
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'field';
    document.body.append(field);
  });
  await page.focus('#field');
  await pressPaste(page, 'Control+v', { pastes: false });
  await page.waitForFunction(() => document.getElementById('field').value !== '');
  assert.match(await page.inputValue('#field'), /^# Pasted +Some words\.$/);
  assert.equal(await page.evaluate(() => window.__pasted), 4, 'the field took the text; the page read nothing');
  await page.evaluate(() => document.getElementById('field').blur());
  await setClipboard(page, '  \n\t ');
  await page.evaluate(() => { document.getElementById('toast').classList.remove('on'); window.__lastToast = ''; });
  await pressPaste(page);
  assert.deepEqual(await tabs(page), ['Untitled 4*']);
  assert.equal(await toastText(page), '');
  assert.deepEqual(errors, []);
});

test('a refused clipboard shows a toast; a browser page reads its own clipboard; a floating reader does not paste', async () => {
  const paste = (page) => page.evaluate(() => import('/docs/paste.js').then((m) => m.pasteToRead()));
  const shell = await openMain(env);
  await answer(shell.page, 'clipboard.readText', { error: 'Clipboard text exceeds 32 MiB' });
  await paste(shell.page);
  assert.equal(await toastText(shell.page), 'Clipboard unavailable');
  assert.deepEqual(await tabs(shell.page), []);
  assert.equal((await calls(shell.page, 'clipboard.readText')).length, 1);

  const refused = await openPage(env, { storage: BASE });
  await paste(refused.page);
  assert.equal(await toastText(refused.page), 'Clipboard unavailable');
  assert.deepEqual(await tabs(refused.page), []);

  const browser = await openPage(env, { permissions: CLIPBOARD, storage: BASE });
  await setClipboard(browser.page, '# From the browser');
  await paste(browser.page);
  assert.deepEqual(await tabs(browser.page), ['Untitled*']);
  assert.equal(await toastText(browser.page), 'Pasted and ready to read');

  const float = await openPage(env, {
    role: 'float', permissions: CLIPBOARD, storage: BASE,
    aux: { document: { id: 'f1', name: 'f.md', content: '# F', lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '' } },
  });
  await setClipboard(float.page, 'text');
  const count = await float.page.evaluate(async () => {
    await (await import('/docs/paste.js')).pasteToRead();
    return (await import('/docs/state.js')).docs.size;
  });
  assert.equal(count, 1);
});

// Builds browser files inside the page: [name, bytes as an array or {repeat, length}].
const FILES_SCRIPT = `(entries) => entries.map(([name, bytes]) => {
  const data = Array.isArray(bytes) ? new Uint8Array(bytes) : new Uint8Array(bytes.length).fill(bytes.repeat);
  return new File([data], name);
})`;

const utf16 = (text, bigEndian) => {
  const out = bigEndian ? [0xFE, 0xFF] : [0xFF, 0xFE];
  for (const unit of text.split('').map((c) => c.charCodeAt(0))) {
    out.push(...(bigEndian ? [unit >> 8, unit & 255] : [unit & 255, unit >> 8]));
  }
  return out;
};
const utf8 = (text) => [...Buffer.from(text, 'utf8')];

test('browser files: encodings, names and the size limit', async () => {
  const { page, errors } = await openPage(env, { storage: BASE });
  const read = (name, bytes) => callInPage(page, `async (name, bytes) => {
    const [f] = (${FILES_SCRIPT})([[name, bytes]]);
    try {
      return { text: await (await import('/docs/paste.js')).readBrowserFile(f) };
    } catch (error) {
      return { error: error.message };
    }
  }`, name, bytes);

  const cases = [
    ['plain.md', utf8('# Héllo'), { text: '# Héllo' }],
    ['bom.markdown', [0xEF, 0xBB, 0xBF, ...utf8('# Mark')], { text: '# Mark' }],
    ['le.TXT', utf16('# Little ✓', false), { text: '# Little ✓' }],
    ['be.md', utf16('# Big ✓', true), { text: '# Big ✓' }],
    ['.md', utf8('only a dot'), { text: 'only a dot' }],
    ['bad.md', [0x23, 0x20, 0xC3, 0x28], { error: /./ }],
    ['odd.md', [0xFF, 0xFE, 0x41, 0x00, 0x42], { error: /./ }],
    ['lone.md', [0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00], { error: /./ }],
    ['nul.md', utf8('a\u0000b'), { error: 'Could not read file' }],
    ['picture.png', utf8('# no'), { error: 'Choose .md, .markdown or .txt files (up to 32 MiB)' }],
    ['notes.md.bak', utf8('# no'), { error: 'Choose .md, .markdown or .txt files (up to 32 MiB)' }],
  ];
  for (const [name, bytes, want] of cases) {
    const got = await read(name, bytes);
    if (want.text !== undefined) assert.deepEqual(got, want, name);
    else if (want.error instanceof RegExp) assert.match(got.error ?? '', want.error, name);
    else assert.deepEqual(got, want, name);
  }
  // Without a mark UTF-16 text is read as UTF-8, which these bytes are not.
  assert.ok((await read('nomark.md', utf16('ab', false).slice(2).concat([0xFF]))).error);

  const limit = await read('big.md', { repeat: 0x61, length: 33554432 });
  assert.equal(limit.text?.length, 33554432);
  assert.deepEqual(await read('bigger.md', { repeat: 0x61, length: 33554433 }),
    { error: 'Choose .md, .markdown or .txt files (up to 32 MiB)' });
  assert.deepEqual(errors, []);
});

// The driver turns chooser interception on asynchronously; on a loaded
// machine the key can win that race, and one more press is then enough.
async function chooseWith(page, act) {
  for (let attempt = 0; ; attempt++) {
    try {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), act()]);
      return chooser;
    } catch (error) {
      if (attempt === 2) throw error;
    }
  }
}

test('browser page: dropped and chosen files open as tabs, failures toast and the others go on', async () => {
  const { page, errors } = await openPage(env, { storage: BASE });
  const drop = (entries) => callInPage(page, `(entries) => {
    const dt = new DataTransfer();
    for (const f of (${FILES_SCRIPT})(entries)) dt.items.add(f);
    const fire = (type) => window.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    fire('dragenter');
    fire('dragenter');
    fire('dragleave');
    const during = document.getElementById('dropOverlay').classList.contains('on');
    fire('drop');
    return [during, document.getElementById('dropOverlay').classList.contains('on')];
  }`, entries);

  assert.deepEqual(await drop([['a.md', utf8('# A')], ['b.png', utf8('x')], ['c.txt', utf8('C text')]]), [true, false]);
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  assert.deepEqual(await tabs(page), ['a.md', 'c.txt*']);
  assert.match(await page.textContent('#prose'), /C text/);
  await drop([['bad.md', utf8('\u0000')]]);
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Could not read file');
  assert.deepEqual(await tabs(page), ['a.md', 'c.txt*']);

  // Ctrl+O opens the browser's file chooser; the same file can be chosen twice.
  for (let i = 0; i < 2; i++) {
    const chooser = await chooseWith(page, () => page.keyboard.press('Control+o'));
    await chooser.setFiles({ name: 'chosen.md', mimeType: 'text/markdown', buffer: Buffer.from('# Chosen') });
    await page.waitForFunction(() => document.querySelector('#tabBar .tab.active .tab-name')?.textContent === 'chosen.md');
    assert.equal(await page.inputValue('#fileInput'), '');
  }
  assert.deepEqual(await tabs(page), ['a.md', 'c.txt', 'chosen.md*']);
  assert.deepEqual(errors, []);
});

test('in the shell the window takes the drop: the page only shows the overlay', async () => {
  const { page } = await openMain(env);
  await emit(page, 'quorvale://drag', true);
  assert.equal(await page.$eval('#dropOverlay', (el) => el.classList.contains('on')), true);
  assert.equal(await page.$eval('#dropOverlay .drop-text', (el) => el.textContent), 'Drop to open Markdown');
  await emit(page, 'quorvale://drag', false);
  assert.equal(await page.$eval('#dropOverlay', (el) => el.classList.contains('on')), false);
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['# Dropped'], 'd.md'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, cancelable: true }));
  });
  await page.waitForTimeout(100);
  assert.deepEqual(await tabs(page), []);
});
