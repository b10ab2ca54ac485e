import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls, emit, until } from './harness.mjs';
import { openMain, file, tabs, answer, toastText, longDoc, shelfSettled } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const topSnippet = (page) => page.evaluate(() => import('/docs/positions.js').then((m) => m.captureAnchor()?.snippet ?? null));
const marks = (page) => page.evaluate(() => import('/docs/traces.js').then((m) => m.trace.items.map((it) => it.els.map((el) => el.textContent.trim().slice(0, 24)))));

// Waits for the start-up call first, so that only this batch opens the files.
async function openFiles(page, files) {
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'take_pending_files'));
  await answer(page, 'take_pending_files', { files, errors: [] });
  await emit(page, 'quorvale://pending');
  await page.waitForFunction((n) => document.querySelectorAll('#tabBar .tab').length === n, files.length);
  await shelfSettled(page);
  await answer(page, 'take_pending_files', { files: [], errors: [] });
}

test('a saved file on screen is shown again in place, with traces on what changed and one toast per burst', async () => {
  const { page, errors } = await openMain(env);
  const text = longDoc();
  await openFiles(page, [file('/d/live.md', text)]);
  await page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const el = [...document.getElementById('prose').children].find((c) => c.textContent.startsWith('Paragraph 3.2'));
    wrap.scrollTop += el.getBoundingClientRect().top - wrap.getBoundingClientRect().top;
  });
  const changed = text.replace('Paragraph 3.3 ', 'Paragraph 3.3 edited ');
  await answer(page, 'open_recent_file', file('/d/live.md', changed));
  await emit(page, 'quorvale://file-changed', { path: '/d/live.md' });
  await page.waitForFunction(() => document.getElementById('prose').textContent.includes('3.3 edited'));
  assert.deepEqual((await calls(page, 'open_recent_file')).map((c) => c.args), [{ path: '/d/live.md' }]);
  assert.match(await topSnippet(page), /^Paragraph 3\.2/);
  assert.deepEqual(await marks(page), [['Paragraph 3.3 edited wor']]);
  assert.equal(await page.locator('#readerWrap .trace-layer .trace-mark').count(), 1);
  assert.equal(await page.locator('body > .trace-map .trace-tick').count(), 1);
  assert.equal(await toastText(page), 'File updated');

  // A second save within 2 s of that toast refreshes without one. The
  // toast's time is set a minute ahead, so that no slow machine can stretch
  // the burst past its end.
  await page.evaluate(async () => {
    document.getElementById('toast').classList.remove('on');
    (await import('/docs/live.js')).live.toastAt = Date.now() + 60000;
  });
  await answer(page, 'open_recent_file', file('/d/live.md', `${changed}\n\nA closing paragraph.`));
  await emit(page, 'quorvale://file-changed', { path: '/d/live.md' });
  await page.waitForFunction(() => document.getElementById('prose').textContent.includes('A closing paragraph'));
  assert.equal(await toastText(page), '');
  assert.deepEqual(await marks(page), [['A closing paragraph.']]);

  // Any render removes the marks.
  await page.evaluate(async () => {
    const m = await import('/docs/docs.js');
    m.activateDoc(m.upsertDoc('x.md', '# X', null, ''));
  });
  assert.equal(await page.locator('.trace-layer, .trace-map').count(), 0);

  // Events for paths no tab holds, and failed reads, change nothing.
  await emit(page, 'quorvale://file-changed', { path: '/d/unknown.md' });
  await answer(page, 'open_recent_file', { error: 'No such file or directory' });
  await emit(page, 'quorvale://file-changed', { path: '/d/live.md' });
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'open_recent_file').length >= 3);
  assert.equal((await calls(page, 'open_recent_file')).length, 3);
  assert.deepEqual(errors, []);
});

test('a background tab takes the new text quietly; a missing file dims its tab and keeps the text', async () => {
  const { page } = await openMain(env);
  await openFiles(page, [file('/d/a.md', '# A\n\nold a'), file('/d/b.md', '# B')]);
  await answer(page, 'open_recent_file', file('/d/a.md', '# A\n\nnew a'));
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  await page.waitForTimeout(50);
  assert.doesNotMatch(await page.textContent('#prose'), /new a/);
  await page.click('#tabBar .tab >> nth=0 >> .tab-name');
  assert.match(await page.textContent('#prose'), /new a/);
  assert.equal(await page.locator('.trace-mark').count(), 0);

  await emit(page, 'quorvale://file-changed', { path: '/d/a.md', missing: true });
  await page.waitForSelector('#tabBar .tab.missing');
  assert.equal(await page.getAttribute('#tabBar .tab.missing .tab-name', 'title'),
    '/d/a.md\nFile moved or deleted\nDouble-click or F2 to rename');
  assert.match(await page.textContent('#prose'), /new a/);

  // Back with the same text: the mark goes without a render.
  await page.evaluate(() => { document.querySelector('#prose > *').dataset.keep = '1'; });
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  await page.waitForFunction(() => !document.querySelector('#tabBar .tab.missing'));
  assert.equal(await page.locator('#prose [data-keep]').count(), 1);
  // Back with other text: refreshed.
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md', missing: true });
  await page.waitForSelector('#tabBar .tab.missing');
  await answer(page, 'open_recent_file', file('/d/a.md', '# A\n\nnewest a'));
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  await page.waitForFunction(() => document.getElementById('prose').textContent.includes('newest a'));
  assert.equal(await page.locator('#tabBar .tab.missing').count(), 0);
  assert.deepEqual(await tabs(page), ['a.md*', 'b.md']);
});

// Waits until the tab of path holds back a text that has word, and answers
// the timer of its next try to show it.
const heldBack = (page, path, word) => page.waitForFunction(([path, word]) => import('/docs/state.js').then(({ docs }) => {
  const doc = [...docs.values()].find((d) => d.path === path);
  return doc.externalContent?.includes(word) && doc.externalTimer;
}), [path, word]).then((handle) => handle.jsonValue());

test('a refresh waits while the reader is busy and then shows the newest text', async () => {
  const { page } = await openMain(env);
  await openFiles(page, [file('/d/a.md', '# A\n\nfirst')]);
  // The selection toolbar on screen keeps the reader busy.
  await page.evaluate(() => { document.getElementById('selBar').hidden = false; });
  await answer(page, 'open_recent_file', file('/d/a.md', '# A\n\nsecond'));
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  await heldBack(page, '/d/a.md', 'second');
  await answer(page, 'open_recent_file', file('/d/a.md', '# A\n\nthird'));
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  const timer = await heldBack(page, '/d/a.md', 'third');
  // A later try, still busy, holds it again.
  await page.waitForFunction((timer) => import('/docs/state.js').then(({ docs }) => [...docs.values()]
    .some((d) => d.externalTimer && d.externalTimer !== timer)), timer);
  assert.match(await page.textContent('#prose'), /first/, 'held while busy');
  await page.evaluate(() => { document.getElementById('selBar').hidden = true; });
  await page.waitForFunction(() => document.getElementById('prose').textContent.includes('third'));
  assert.match(await page.textContent('#prose'), /third/);

  // A document that leaves the screen while waiting keeps the text for later.
  await page.evaluate(() => { document.getElementById('selBar').hidden = false; });
  await answer(page, 'open_recent_file', file('/d/a.md', '# A\n\nfourth'));
  await emit(page, 'quorvale://file-changed', { path: '/d/a.md' });
  await heldBack(page, '/d/a.md', 'fourth');
  await page.evaluate(async () => {
    const m = await import('/docs/docs.js');
    m.activateDoc(m.upsertDoc('other.md', '# Other', null, ''));
  });
  await page.waitForFunction(() => import('/docs/state.js').then(({ docs }) => [...docs.values()]
    .some((d) => d.path === '/d/a.md' && d.externalContent === null && /fourth/.test(d.content))));
  await page.evaluate(() => { document.getElementById('selBar').hidden = true; });
  await page.click('#tabBar .tab >> nth=0 >> .tab-name');
  assert.match(await page.textContent('#prose'), /fourth/);
});

test('which blocks the traces mark', async () => {
  const { page } = await openMain(env);
  const traced = (before, after) => page.evaluate(async ([before, after]) => {
    const d = await import('/docs/docs.js');
    const tr = await import('/docs/traces.js');
    const s = await import('/docs/state.js');
    d.closeDocs([...s.docs.keys()]);
    const id = d.upsertDoc('t.md', before, null, '');
    d.activateDoc(id);
    const snap = tr.traceSnapshot();
    d.renderDoc(after, 't.md');
    tr.showTraces(snap);
    return tr.trace.items.map((it) => it.els.map((el) => el.textContent.trim()));
  }, [before, after]);
  const paras = (...xs) => xs.join('\n\n');
  assert.deepEqual(await traced(paras('One.', 'Two.'), paras('One.', 'Two.', 'Three.')), [['Three.']]);
  assert.deepEqual(await traced(paras('One.', 'Two.', 'Three.'), paras('One.', 'Three.')), []);
  assert.deepEqual(await traced('- a\n- b\n- c', '- a\n- B\n- c'), [['B']]);
  assert.deepEqual(await traced('- a\n- b', '- a\n- b\n- c\n- d'), [['c', 'd']]);
  assert.deepEqual(await traced('- a\n- b\n- c', '- a\n- c'), []);
  assert.deepEqual(await traced('| h |\n|---|\n| 1 |', '| h |\n|---|\n| 1 |\n| 2 |'), [['2']]);
  assert.deepEqual(await traced(paras('# Head', 'Body.'), paras('# New head', 'New body.')), [['New head', 'New body.']]);
  assert.deepEqual(await traced(paras('One.', '---', 'Two.'), paras('One.', '---', '---', 'Two.')), []);
  assert.deepEqual(await traced('', paras('Fresh.')), []);
});

test('marks hold until the reader touches the page, then fade and go', async () => {
  const { page } = await openMain(env);
  const text = longDoc(3, 6);
  await openFiles(page, [file('/d/f.md', text)]);
  await answer(page, 'open_recent_file', file('/d/f.md', `New first paragraph.\n\n${text}\n\nNew last paragraph.`));
  await emit(page, 'quorvale://file-changed', { path: '/d/f.md' });
  await page.waitForFunction(() => document.querySelectorAll('.trace-mark').length === 2);
  const state = () => page.evaluate(() => import('/docs/traces.js').then((m) => m.trace.items.map((it) => [it.visible, it.seen > 0])));
  // The marks' visibility comes from an observer: wait for its report.
  const stateIs = (want) => until(page, (want) => import('/docs/traces.js')
    .then((m) => JSON.stringify(m.trace.items.map((it) => [it.visible, it.seen > 0])) === want), JSON.stringify(want));
  await stateIs([[true, false], [false, false]]);
  assert.deepEqual(await state(), [[true, false], [false, false]]);
  await page.mouse.move(600, 400);
  await page.mouse.wheel(0, 1);
  await stateIs([[true, true], [false, false]]);
  // Fading everything removes the layer 1.8 s after the last one.
  const fading = await page.evaluate(() => import('/docs/traces.js').then((m) => {
    m.trace.items.forEach(m.fadeTrace);
    return document.querySelectorAll('.trace-mark.out').length;
  }));
  assert.equal(fading, 2);
  await page.waitForFunction(() => !document.querySelector('.trace-layer, .trace-map'));
});
