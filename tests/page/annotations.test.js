import { test, before, after, readClipboard } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, until } from './harness.mjs';
import { openMain, toastText, BASE } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// In the page: select the `nth` occurrence of `needle` in the prose's text
// model and highlight it, answering the stored record and the marks' texts.
// The main window showing `md` as a.md, with `stored` as its highlights.
function openWithHighlights(md, stored, storage = {}) {
  return openMain(env, {
    storage: { ...storage, 'quorvale.content': md, 'quorvale.filename': 'a.md', 'quorvale.annotations': JSON.stringify({ 'a.md': stored }) },
  });
}

async function highlight(page, needle, { nth = 0, note = false } = {}) {
  return page.evaluate(async ([needle, nth, note]) => {
    const anchor = await import('/annotations/anchor.js');
    const marks = await import('/annotations/marks.js');
    const model = anchor.textModel(document.getElementById('prose'));
    let at = -1;
    for (let i = 0; i <= nth; i++) at = model.text.indexOf(needle, at + 1);
    if (at < 0) throw new Error(`not in the text: ${needle}`);
    const end = at + needle.length;
    const range = document.createRange();
    const first = model.nodes.find((n) => n.start + n.len > at);
    const last = model.nodes.findLast((n) => n.start < end);
    if (first.atom) range.setStartBefore(first.node); else range.setStart(first.node, at - first.start);
    if (last.atom) range.setEndAfter(last.node); else range.setEnd(last.node, end - last.start);
    const anno = marks.addAnnotation(range, note);
    return anno && { exact: anno.exact, prefix: anno.prefix, suffix: anno.suffix };
  }, [needle, nth, note]);
}

const marked = (page) => page.$$eval('#prose mark.anno', (els) => {
  const byId = new Map();
  for (const el of els) byId.set(el.dataset.anno, [...(byId.get(el.dataset.anno) || []), el.textContent]);
  return [...byId.values()].map((parts) => parts.join('|'));
});

const renderText = (page, md) => page.evaluate((md) => import('/reader/reader.js').then((m) => m.render(md, 'a.md')), md);

const SHAPES = `# Title

The quick brown fox jumps over the lazy dog.

Some **bold words** and *emphasis* inside plain text.

See [the docs](https://example.com/docs) for more.

Call \`run()\` to start the engine.

Energy is $E = mc^2$ in this formula.

A note here[^1] and more.

Twice said. Twice said.

[^1]: The footnote text.
`;

test('quotes anchor across markup, links, code, footnote marks and formulas, and again after a render', async () => {
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': SHAPES, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose h1');
  const cases = [
    // [selected text, nth occurrence, marks expected (pieces joined by |)]
    ['quick brown fox', 0, 'quick brown fox'],
    ['bold words and emphasis inside', 0, 'bold words| and |emphasis| inside'],
    ['the docs for', 0, 'the docs| for'],
    ['run() to start', 0, 'run()| to start'],
    ['E = mc', 0, null],
    ['note here1 and', 0, 'note here|1| and'],
    ['Twice said.', 1, 'Twice said.'],
  ];
  const stored = [];
  for (const [needle, nth, expected] of cases) {
    const anno = await highlight(page, needle, { nth });
    assert.ok(anno, needle);
    stored.push(anno.exact);
    if (expected) assert.equal((await marked(page)).at(-1), expected, needle);
  }
  // The formula is taken whole: "$" + its TeX + "$", in one mark around the formula.
  assert.equal(stored[4], 'is $E = mc^2$ in'.slice(3, -3));
  assert.equal(await page.$eval('#prose mark.anno > .katex', (el) => el.parentElement.childNodes.length), 1);
  // The second "Twice said." keeps its own context.
  const before = await marked(page);
  const prose = () => page.$eval('#prose', (el) => el.innerHTML);
  await renderText(page, SHAPES);
  assert.deepEqual((await marked(page)).sort(), before.sort());
  const secondTwice = await page.$$eval('#prose mark.anno', (els) => {
    const m = els.find((el) => el.textContent === 'Twice said.');
    return m.previousSibling?.textContent;
  });
  assert.equal(secondTwice, 'Twice said. ');
  assert.ok((await prose()).includes('mark'));
  assert.deepEqual(errors, []);
});

test('a moved quote is found by its context, a vanished one stays listed with its stored text and formula', async () => {
  const md = 'Alpha one.\n\nThe value $x^2$ grows fast.\n\nOmega end.\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p');
  await highlight(page, 'value $x^2$ grows');
  await highlight(page, 'Omega end.');
  // A live refresh that moved the passage, and one that removed the other.
  await renderText(page, 'New intro.\n\nOmega end.\n\nAlpha one.\n');
  assert.deepEqual(await marked(page), ['Omega end.']);
  const items = await page.$$eval('#annoList li', (els) => els.map((li) => ({
    orphan: li.classList.contains('orphan'), line: li.querySelector('.o')?.textContent ?? '',
    formula: !!li.querySelector('.q .katex'), text: li.querySelector('.q').textContent,
  })));
  assert.equal(items.length, 2);
  assert.deepEqual(items[0], { orphan: false, line: '', formula: false, text: 'Omega end.' });
  assert.equal(items[1].orphan, true);
  assert.equal(items[1].line, 'The text changed; passage not found');
  assert.equal(items[1].formula, true);
  // Editing it back anchors it again.
  await renderText(page, md);
  assert.equal((await marked(page)).length, 2);
  assert.deepEqual(errors, []);
});

test('stored lists that are not JSON, not arrays, or hold broken records read safely', async () => {
  const cases = [
    // [stored text, marks expected, list items expected]
    ['not json', 0, 0],
    ['[1,2]', 0, 0],
    [JSON.stringify({ 'a.md': 'nope' }), 0, 0],
    [JSON.stringify({ 'a.md': [null, 3, 'x', { id: 'b1', exact: 'Alpha', color: 'teal', note: 7 }, { id: 'b2' }] }), 1, 2],
  ];
  for (const [stored, marks, items] of cases) {
    const { page, errors, context } = await openMain(env, {
      storage: { 'quorvale.content': 'Alpha one.\n', 'quorvale.filename': 'a.md', 'quorvale.annotations': stored, 'quorvale.annoColor': 'teal' },
    });
    await page.waitForSelector('#prose p');
    assert.equal(await page.$$eval('#prose mark.anno', (els) => els.length), marks, stored);
    assert.equal(await page.$$eval('#annoList li', (els) => els.length), items, stored);
    if (marks) {
      assert.equal(await page.$eval('#prose mark.anno', (el) => el.dataset.color), 'yellow');
      assert.deepEqual(await page.$$eval('#annoList li', (els) => els.map((li) => li.classList.contains('orphan'))), [false, true]);
    }
    assert.equal(await page.$eval('#annoSwatches [aria-pressed="true"]', (el) => el.dataset.color), 'yellow');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('notes under a file name move to its path key; paths keep their case; a rename carries the list', async () => {
  const note = (id, exact) => ({ id, exact, prefix: '', suffix: '', note: '', color: 'green', created: '' });
  const stored = { 'a.md': [note('n1', 'Alpha one'), note('n2', 'Not in this file')], 'path:/d/A.md': [note('n3', 'Beta')] };
  const { page, errors } = await openMain(env, {
    storage: { 'quorvale.annotations': JSON.stringify(stored) },
    answers: {
      take_pending_files: { files: [{ name: 'a.md', content: 'Alpha one.\n\nBeta two.\n', path: '/d/a.md' }], errors: [] },
      rename_markdown: { name: 'b.md', path: '/d/b.md' },
    },
  });
  await page.waitForSelector('#prose mark.anno');
  const all = () => page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.annotations')));
  let now = await all();
  assert.deepEqual(now['path:/d/a.md'].map((a) => a.id), ['n1']);
  assert.deepEqual(now['a.md'].map((a) => a.id), ['n2']);
  assert.deepEqual(now['path:/d/A.md'].map((a) => a.id), ['n3'], 'a path differing in case keeps its own list');
  assert.deepEqual(await marked(page), ['Alpha one']);

  await page.click('#btnRename');
  await page.fill('.tab-rename', 'b');
  await page.press('.tab-rename', 'Enter');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('quorvale.annotations'))['path:/d/b.md']);
  now = await all();
  assert.equal(now['path:/d/a.md'], undefined);
  assert.deepEqual(now['path:/d/b.md'].map((a) => a.id), ['n1']);
  assert.deepEqual(errors, []);
});

test('floating readers read the name key until the main window adopts, and write nothing', async () => {
  const stored = { 'a.md': [{ id: 'n1', exact: 'Alpha', prefix: '', suffix: '', note: 'hi', color: 'blue' }] };
  const aux = { document: { id: 'f1', name: 'a.md', content: 'Alpha one.\n', path: '/d/a.md', lang: 'en', reading: 'academic' } };
  const { page, errors } = await openPage(env, { role: 'float', aux, storage: { ...BASE, 'quorvale.annotations': JSON.stringify(stored) } });
  await page.waitForSelector('#prose mark.anno');
  assert.equal(await page.$eval('#prose mark.anno', (el) => el.dataset.color), 'blue');
  // Academic margin notes show the note.
  await page.waitForFunction(() => document.querySelector('#prose .academic-notes span')?.textContent === 'hi');
  await page.click('#prose mark.anno');
  assert.equal(await page.$eval('#annoPop', (el) => el.hidden), true);
  await page.evaluate(() => { const r = document.createRange(); r.selectNodeContents(document.querySelector('#prose p')); getSelection().addRange(r); });
  await page.evaluate(() => import('/annotations/selbar.js').then((m) => m.updateSelBar()));
  assert.equal(await page.$eval('#selBar', (el) => el.hidden), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.annotations')), JSON.stringify(stored));
  assert.deepEqual(errors, []);
});

const GUIDE = [
  '# Guide', '', 'Intro paragraph with **bold** text.', '', '1. First item here',
  '2. Second item with [a link](https://example.com/path) inside', '', '```js', 'const answer = 42;', '```', '',
  'Repeat line.', '', 'Repeat line.', '', 'Last paragraph spans', 'two source lines.', '',
].join('\n');

async function setNotes(page, notes) {
  await page.evaluate(async (notes) => {
    const store = await import('/annotations/store.js');
    const key = store.annoKey();
    const list = store.annoStore.list(key);
    for (const a of list) if (notes[a.exact] !== undefined) a.note = notes[a.exact];
    store.annoStore.save(key, list);
    const reader = await import('/reader/reader.js');
    reader.render((await import("/core/state.js")).app.raw);
  }, notes);
}

const clip = (page) => readClipboard(page);

test('edit requests name the file and source lines; notes copy as Markdown', async () => {
  const { page, errors } = await openMain(env, {
    permissions: ['clipboard-read', 'clipboard-write'],
    answers: { take_pending_files: { files: [{ name: 'guide.md', content: GUIDE, path: '/d/guide.md' }], errors: [] } },
  });
  await page.waitForSelector('#prose pre');
  for (const [needle, nth] of [['Last paragraph spans\ntwo source lines.', 0], ['Repeat line.', 1], ['const answer = 42;', 0],
    ['Second item with a link inside', 0], ['First item here', 0], ['Intro paragraph with bold text.', 0]]) {
    assert.ok(await highlight(page, needle, { nth }), needle);
  }
  await setNotes(page, { 'First item here': 'Fix item', 'const answer = 42;': 'Rename', 'Repeat line.': 'Second one', 'Last paragraph spans\ntwo source lines.': 'Two\nlines' });
  await page.click('#btnAnnoExport');
  await page.click('#annoExportMenu [data-anno-action="edits"]');
  await page.waitForFunction(() => window.__lastToast);
  assert.equal(await toastText(page), 'Copied 4; 2 highlights without a note left out');
  assert.equal(await clip(page), [
    'Please revise guide.md based on these notes (4):', '',
    '1. guide.md:5', '   Text: First item here', '   Note: Fix item', '',
    '2. guide.md:9', '   Text: const answer = 42;', '   Note: Rename', '',
    '3. guide.md:14', '   Text: Repeat line.', '   Note: Second one', '',
    '4. guide.md:16-17', '   Text: Last paragraph spans', '         two source lines.', '   Note: Two', '         lines', '',
  ].join('\n'));
  const zh = await page.evaluate(async () => {
    const { app } = await import('/core/state.js');
    app.lang = 'zh';
    const text = (await import('/annotations/export.js')).annotationEdits().text;
    app.lang = 'en';
    return text.split('\n').slice(-5, -1);
  });
  assert.deepEqual(zh, ['   原文：Last paragraph spans', '      two source lines.', '   批注：Two', '      lines']);

  // The quote that vanished goes last, with its place unknown.
  await page.evaluate(async (md) => (await import('/reader/reader.js')).render(md), GUIDE.replace('First item here', 'First entry'));
  const edits = await page.evaluate(async () => (await import('/annotations/export.js')).annotationEdits().text);
  assert.match(edits, /\n4\. guide\.md \(text has changed, line unknown\)\n   Text: First item here\n/);

  await page.click('#btnAnnoMain');
  await page.click('#annoMenuPanel [data-anno-action="export"]');
  await page.waitForFunction(() => window.__lastToast);
  assert.equal(await toastText(page), 'Notes copied as Markdown');
  const md = await clip(page);
  assert.ok(md.startsWith('# Notes · guide.md\n\n> Intro paragraph with bold text.\n\n---\n\n> Second item with a link inside\n\n---\n\n'), md);
  assert.ok(md.endsWith('> Last paragraph spans\n> two source lines.\n\nTwo\nlines\n\n---\n\n> First item here\n\nFix item\n\n'), md);
  assert.deepEqual(errors, []);
});

// The double click waits for the block to stand still: a text just shown
// slides in while the outline's column opens beside it, and a press at where
// the block was lands on the outline.
async function selectWords(page, selector, words) {
  const box = await (await page.$(selector)).boundingBox();
  await page.dblclick(selector, { position: { x: 4, y: box.height / 2 } });
  for (let i = 1; i < words; i++) await page.keyboard.press('Shift+Control+ArrowRight');
}

// The toolbar shown for exactly this selection (an earlier show may have kept
// a shorter one while the selection was still growing).
async function toolbarFor(page, text) {
  await page.evaluate(() => import('/annotations/selbar.js').then((m) => { window.__selState = m.selState; }));
  try {
    await page.waitForFunction((text) => !document.getElementById('selBar').hidden
      && window.__selState.range?.toString().trim() === text, text);
  } catch (error) {
    const seen = await page.evaluate(() => ({
      selection: String(getSelection()), kept: window.__selState.range?.toString() ?? null, hidden: document.getElementById('selBar').hidden,
    }));
    throw new Error(`${error.message}; seen ${JSON.stringify(seen)}`);
  }
}

test('the toolbar acts on the kept selection, the menu on the one present when it opened', async () => {
  const md = '# Head\n\nFirst words of the text.\n\nSecond words of more text.\n\nThird line here.\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p');
  await selectWords(page, '#prose p >> nth=0', 2);
  await toolbarFor(page, 'First words');
  assert.equal(await page.evaluate(() => import('/docs/live.js').then((m) => m.readerBusy())), true);
  // Image cards exist: their items are in sight.
  assert.deepEqual(await page.$$eval('#selCapture, [data-anno-action="capture"], [data-anno-action="section"]', (els) => els.map((el) => el.hidden)), [false, false, false]);
  // A click elsewhere has collapsed the live selection; the toolbar keeps its copy.
  // A click that collapses the live selection reaches the button before the
  // selection change is told; the toolbar acts on its own copy.
  await page.evaluate(() => {
    getSelection().removeAllRanges();
    document.querySelector('#selSwatches [data-color="pink"]').click();
  });
  assert.deepEqual(await marked(page), ['First words']);
  assert.equal(await page.$eval('#prose mark.anno', (el) => el.dataset.color), 'pink');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.annoColor')), 'pink');
  assert.equal(await page.$eval('#selBar', (el) => el.hidden), true);

  await selectWords(page, '#prose p >> nth=1', 2);
  await page.click('#btnAnnoMain');
  await page.evaluate(() => getSelection().removeAllRanges());
  await page.click('#annoMenuPanel [data-color="green"]');
  assert.equal(await page.$eval('#annoMenu', (el) => el.classList.contains('open')), true);
  await page.click('#annoMenuPanel [data-anno-action="highlight"]');
  assert.deepEqual(await marked(page), ['First words', 'Second words']);
  assert.equal(await page.$eval('#prose mark.anno >> nth=1', (el) => el.dataset.color), 'green');

  // Note: the popover opens, keeps the reader busy, and saves on Done.
  await selectWords(page, '#prose p >> nth=2', 2);
  await toolbarFor(page, 'Third line');
  await page.click('#selNote');
  await page.waitForSelector('#annoPop:not([hidden])');
  assert.equal(await page.evaluate(() => import('/docs/live.js').then((m) => m.readerBusy())), true);
  await page.fill('#annoNote', '  kept note  ');
  await page.click('#annoDone');
  const list = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.annotations'))['a.md']);
  assert.deepEqual(list.map((a) => [a.exact, a.note]), [['First words', ''], ['Second words', ''], ['Third line', 'kept note']]);
  assert.equal(await page.$eval('#prose mark.anno.has-note', (el) => el.textContent), 'Third line');
  assert.equal(await page.evaluate(() => import('/docs/live.js').then((m) => m.readerBusy())), false);

  // Nothing selected: the menu's actions say so.
  await page.click('#btnAnnoMain');
  await page.click('#annoMenuPanel [data-anno-action="note"]');
  assert.equal(await toastText(page), 'Select some text in the document first');
  assert.deepEqual(errors, []);
});

test('a selection reaching out of the prose shows no toolbar; left-out text cannot be highlighted', async () => {
  const md = '# Head\n\nSome text.\n\n```js\nlet a = 1;\n```\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose pre');
  await page.evaluate(() => {
    const r = document.createRange();
    r.setStart(document.getElementById('tocList'), 0);
    r.setEnd(document.querySelector('#prose p').firstChild, 4);
    getSelection().addRange(r);
  });
  const shown = await page.evaluate(() => import('/annotations/selbar.js').then((m) => { m.updateSelBar(); return !document.getElementById('selBar').hidden; }));
  assert.equal(shown, false);
  const refused = await page.evaluate(async () => {
    const r = document.createRange();
    r.selectNodeContents(document.querySelector('#prose .code-language') || document.querySelector('#prose pre button'));
    return (await import('/annotations/marks.js')).addAnnotation(r);
  });
  assert.equal(refused, null);
  assert.equal(await toastText(page), "This part can't be highlighted");
  assert.deepEqual(errors, []);
});

test('clearing all takes a second click; a full storage keeps page and list agreeing and says what was lost', async () => {
  const md = 'Alpha one.\n\nBeta two.\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p');
  await page.click('#btnAnnoMain');
  await page.click('#annoMenuPanel [data-anno-action="clear"]');
  assert.equal(await toastText(page), 'No notes yet');
  await page.click('body');
  await highlight(page, 'Alpha');
  await highlight(page, 'Beta');
  await page.click('#btnAnnoMain');
  const clear = '#annoMenuPanel [data-anno-action="clear"]';
  // Both clicks in one turn: the arming lasts 3 s, which a busy machine may
  // spend between two round trips.
  const armed = await page.$eval(clear, (el) => {
    el.click();
    const state = [el.classList.contains('armed'), el.textContent, document.querySelectorAll('#prose mark.anno').length];
    el.click();
    return state;
  });
  assert.deepEqual(armed, [true, 'Click again to clear', 2]);
  assert.equal(await toastText(page), 'Cleared 2 highlights');
  assert.deepEqual(await marked(page), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.annotations')), '{}');
  assert.equal(await page.$eval(clear, (el) => el.textContent), 'Clear all highlights');

  await highlight(page, 'Alpha');
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }; });
  assert.equal(await highlight(page, 'Beta'), null);
  assert.equal(await toastText(page), 'Storage is full, so this highlight or note could not be saved');
  const listed = () => page.$$eval('#annoList li .q', (els) => els.map((el) => el.textContent));
  assert.deepEqual(await marked(page), ['Alpha']);
  assert.deepEqual(await listed(), ['Alpha']);
  // A note that cannot be stored leaves the mark without the noted look.
  await page.click('#prose mark.anno');
  await page.fill('#annoNote', 'lost');
  await page.click('#annoDone');
  assert.equal(await toastText(page), 'Storage is full, so this highlight or note could not be saved');
  assert.equal(await page.$$eval('#prose mark.anno.has-note, #annoList .n', (els) => els.length), 0);
  assert.deepEqual(errors, []);
});

test('file names with replacement patterns or placeholders are written as they are', async () => {
  const names = ['notes$&2026.md', "a$`b$'c$$d.md", 'n{n}{file}.md'];
  const { page, errors } = await openMain(env, {
    answers: { take_pending_files: { files: names.map((name) => ({ name, content: 'Alpha one.\n', path: `/d/${name}` })), errors: [] } },
  });
  await page.waitForSelector('#prose p');
  for (const name of names) {
    await page.evaluate(async (name) => {
      const { docs } = await import('/docs/state.js');
      (await import('/docs/docs.js')).activateDoc([...docs.values()].find((d) => d.name === name).id);
    }, name);
    await until(page, (name) => import('/core/state.js').then((m) => m.app.filename === name && !!document.querySelector('#prose p')), name);
    await highlight(page, 'Alpha');
    await setNotes(page, { Alpha: 'fix' });
    const head = await page.evaluate(async () => (await import('/annotations/export.js')).annotationEdits().text.split('\n').slice(0, 3));
    assert.deepEqual(head, [`Please revise ${name} based on these notes (1):`, '', `1. ${name}:1`]);
  }
  assert.deepEqual(errors, []);
});

test('the note field and its counter count characters one way; opening a note stores nothing', async () => {
  const long = 'w'.repeat(1500);
  const stored = { 'a.md': [{ id: 'n1', exact: 'Alpha', prefix: '', suffix: '', note: long, color: 'yellow' }] };
  const { page, errors } = await openMain(env, {
    storage: { 'quorvale.content': 'Alpha one.\n\nBeta two.\n', 'quorvale.filename': 'a.md', 'quorvale.annotations': JSON.stringify(stored) },
  });
  await page.waitForSelector('#prose mark.anno');
  const before = await page.evaluate(() => localStorage.getItem('quorvale.annotations'));
  // An over-long stored note is shown whole and is not cut by opening and closing.
  await page.click('#prose mark.anno');
  await page.waitForSelector('#annoPop:not([hidden])');
  assert.equal(await page.$eval('#annoNote', (el) => el.value.length), 1500);
  await page.click('#annoDone');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.annotations')), before);

  await highlight(page, 'Beta', { note: true });
  await page.waitForSelector('#annoPop:not([hidden])');
  await page.keyboard.insertText('😀'.repeat(999));
  const count = () => page.$eval('#annoNoteCount', (el) => [el.textContent, el.classList.contains('full')]);
  assert.deepEqual(await count(), ['999 / 1000 characters', false]);
  await page.keyboard.insertText('😀😀x');
  assert.deepEqual(await count(), ['1000-character limit reached', true]);
  assert.equal(await page.$eval('#annoNote', (el) => [...el.value].length), 1000);
  await page.click('#annoDone');
  const notes = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.annotations'))['a.md'].map((a) => [...a.note].length));
  assert.deepEqual(notes, [1500, 1000]);
  assert.deepEqual(errors, []);
});

test('long unbroken notes and quotes wrap inside the pane; a listed formula stays whole', async () => {
  const url = `https://example.com/${'segment'.repeat(17)}`;
  const md = `Read ${url} today.\n\nSum $a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p$ ends it.\n\nShort line.\n`;
  const rec = (id, exact, note) => ({ id, exact, prefix: '', suffix: '', note, color: 'yellow' });
  const stored = { 'a.md': [rec('u1', url, url), rec('f1', 'Sum $a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p$ ends', ''),
    rec('w1', 'Short line.', 'z'.repeat(200000))] };
  const { page, errors } = await openMain(env, {
    storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md', 'quorvale.annotations': JSON.stringify(stored) },
  });
  await page.waitForSelector('#annoList li >> nth=2');
  const layout = await page.evaluate(() => {
    const toc = document.getElementById('tocPane');
    const right = document.getElementById('annoList').getBoundingClientRect().right;
    const formula = document.querySelector('#annoList li[data-anno="f1"] .q .katex');
    return {
      inside: [...document.querySelectorAll('#annoList li')].every((li) => li.getBoundingClientRect().right <= right + 0.5),
      sideways: toc.scrollWidth > toc.clientWidth,
      formulaBoxes: formula.getClientRects().length,
    };
  });
  assert.deepEqual(layout, { inside: true, sideways: false, formulaBoxes: 1 });
  await page.click('#annoList li[data-anno="w1"]');
  await page.waitForSelector('#annoPop:not([hidden])');
  const box = await page.$eval('#annoPop', (el) => { const r = el.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; });
  assert.equal(box, true);
  assert.deepEqual(errors, []);
});

test('the list keeps reading order on a line and words split by markup whole', async () => {
  const md = 'First words then $x^2$ on one line.\n\nSome **bold**er words here.\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose .katex');
  await highlight(page, '$x^2$');
  await highlight(page, 'First words');
  await highlight(page, 'bolder words');
  assert.deepEqual(await page.$$eval('#annoList li .q', (els) => els.map((el) => (el.querySelector('.katex') ? 'formula' : el.textContent))),
    ['First words', 'formula', 'bolder words']);
  const md2 = await page.evaluate(async () => (await import('/annotations/export.js')).annotationsMarkdown());
  assert.deepEqual([...md2.matchAll(/^> (.*)$/gm)].map((m) => m[1]), ['First words', '$x^2$', 'bolder words']);
  assert.deepEqual(errors, []);
});

test('an open Annotate menu lies above the selection toolbar wherever that lands', async () => {
  const md = '# Head\n\nFirst words of the text.\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p');
  await selectWords(page, '#prose p', 2);
  await toolbarFor(page, 'First words');
  await page.click('#btnAnnoMain');
  await page.waitForSelector('#annoMenu.open');
  const covered = await page.evaluate(() => {
    const bar = document.getElementById('selBar');
    const hits = [];
    for (const action of ['capture', 'section', 'highlight']) {
      const item = document.querySelector(`#annoMenuPanel [data-anno-action="${action}"]`);
      const r = item.getBoundingClientRect();
      // The toolbar placed right over the item, as a selection near the bar puts it.
      bar.style.left = `${r.left}px`;
      bar.style.top = `${r.top}px`;
      hits.push(item.contains(document.elementFromPoint(r.left + 8, r.top + r.height / 2)));
    }
    return hits;
  });
  assert.deepEqual(covered, [true, true, true]);
  // Closed again, the toolbar is back for the selection still there.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#annoMenu:not(.open)');
  assert.equal(await page.$eval('#selBar', (el) => !el.hidden && getComputedStyle(el).visibility === 'visible'), true);
  assert.deepEqual(errors, []);
});

test('a quote repeated many times comes back to the place it was made; records without that place still anchor', async () => {
  const md = Array.from({ length: 40 }, () => 'Yes.').join('\n\n') + '\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p >> nth=39');
  await highlight(page, 'Yes.', { nth: 20 });
  const where = () => page.$$eval('#prose p', (ps) => ps.map((p, i) => (p.querySelector('mark.anno') ? i : -1)).filter((i) => i >= 0));
  assert.deepEqual(await where(), [20]);
  await renderText(page, md);
  assert.deepEqual(await where(), [20]);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.annotations'))['a.md'][0]);
  assert.deepEqual(Object.keys(stored), ['id', 'exact', 'prefix', 'suffix', 'note', 'color', 'created', 'start']);
  // Written before the place was kept: the best context, earliest on ties.
  delete stored.start;
  await page.evaluate((rec) => localStorage.setItem('quorvale.annotations', JSON.stringify({ 'a.md': [rec] })), stored);
  await renderText(page, md);
  assert.equal((await where()).length, 1);
  assert.deepEqual(errors, []);
});

test('a stored place is taken only where the quote and all its context stand there', async () => {
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': '# A\n', 'quorvale.filename': 'a.md' } });
  const text = 'Yes. cd Yes. ab Yes. cd Yes. ab Yes.';
  // [start kept in the record, prefix, where it is found]
  const cases = [
    [16, 'ab ', 16],
    [13, 'ab ', 16], // the text moved: the nearest place with the whole context
    [5, '', 8], // the nearest of equal ones
    [-3, '', 0], // a broken place is read as none
    [8.5, '', 8],
    [1e9, 'ab ', 32],
  ];
  const found = await page.evaluate(([text, cases]) => import('/annotations/anchor.js')
    .then((anchor) => cases.map(([start, prefix]) => anchor.locateQuote(text, { exact: 'Yes.', prefix, suffix: '', start }))), [text, cases]);
  assert.deepEqual(found, cases.map((c) => c[2]));
  assert.deepEqual(errors, []);
});

test('one highlight changed among hundreds touches only its own item and marks, and walks neither the page nor the list', async () => {
  const md = Array.from({ length: 240 }, (_, i) => `Line ${i} holds w${i}x and v${i}y words.`).join('\n\n') + '\n';
  const stored = Array.from({ length: 200 }, (_, i) => ({ id: `s${i}`, exact: `w${i}x`, prefix: '', suffix: '', note: '', color: 'yellow' }));
  const { page, errors } = await openWithHighlights(md, stored);
  await page.waitForFunction(() => document.querySelectorAll('#annoList > li').length === 200);
  const report = await page.evaluate(async () => {
    const anchor = await import('/annotations/anchor.js');
    const marks = await import('/annotations/marks.js');
    const popover = await import('/annotations/popover.js');
    const prose = document.getElementById('prose');
    const list = document.getElementById('annoList');
    // Work done on the whole prose or list: element matches inside the prose
    // (a walk of the text) and selector calls on either.
    const counts = { matches: 0, selectors: 0 };
    const originals = [];
    const spy = (proto, name, counted) => {
      const original = proto[name];
      originals.push([proto, name, original]);
      proto[name] = function spied(...args) {
        if (counted(this)) counts[name === 'matches' ? 'matches' : 'selectors'] += 1;
        return original.apply(this, args);
      };
    };
    spy(Element.prototype, 'matches', (el) => prose.contains(el));
    // Text nodes of the prose asked for their parent: a walk of the kept text model.
    const parentOf = Object.getOwnPropertyDescriptor(Node.prototype, 'parentNode');
    let asked = 0;
    Object.defineProperty(Node.prototype, 'parentNode', {
      ...parentOf,
      get() {
        if (this.nodeType === Node.TEXT_NODE) asked += 1;
        return parentOf.get.call(this);
      },
    });
    for (const name of ['querySelector', 'querySelectorAll']) spy(Element.prototype, name, (el) => el === prose || el === list);
    // A record is the highlight's own when it changes its item, its marks,
    // or a parent of its marks only by moving those marks and text.
    const own = (id, record) => {
      const target = record.target.nodeType === Node.TEXT_NODE ? record.target.parentElement : record.target;
      const mine = (node) => node.nodeType === Node.TEXT_NODE || (node.dataset?.anno === id && node.matches('mark.anno, li'));
      if (target.dataset?.anno === id && target.matches('mark.anno')) return true;
      if (list.contains(target) && target !== list) return target.closest('li')?.dataset.anno === id;
      if (record.type !== 'childList') return record.type === 'characterData';
      return [...record.addedNodes, ...record.removedNodes].every(mine);
    };
    const observer = new MutationObserver(() => {});
    observer.observe(prose, { subtree: true, childList: true, attributes: true, characterData: true });
    observer.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
    // A change of the root's or the body's own attributes restyles the whole page.
    observer.observe(document.documentElement, { attributes: true });
    observer.observe(document.body, { attributes: true });
    const act = (id, fn) => {
      observer.takeRecords();
      counts.matches = 0;
      counts.selectors = 0;
      asked = 0;
      fn();
      const done = { ...counts, asked };
      const stray = observer.takeRecords().filter((record) => !own(id(), record))
        .map((r) => `${r.type} on ${r.target.nodeName}.${r.target.className}`);
      return { ...done, stray };
    };
    const model = anchor.textModel(prose);
    const at = model.text.indexOf('v100y');
    const node = model.nodes.find((n) => n.start <= at && n.start + n.len > at);
    const range = document.createRange();
    range.setStart(node.node, at - node.start);
    range.setEnd(node.node, at - node.start + 5);
    let anno = null;
    const steps = {};
    steps.add = act(() => anno.id, () => { anno = marks.addAnnotation(range); });
    const place = [...list.children].findIndex((li) => li.dataset.anno === anno.id);
    steps.recolour = act(() => anno.id, () => marks.recolorAnnotation(anno.id, 'green'));
    popover.openAnnoPop(anno.id, prose.querySelector(`mark.anno[data-anno="${anno.id}"]`));
    const field = document.getElementById('annoNote');
    field.value = 'kept';
    field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'kept' }));
    steps.note = act(() => anno.id, () => popover.saveAnnoNote());
    const item = [...list.children].find((li) => li.dataset.anno === anno.id);
    const listed = [item.querySelector('.q').textContent, item.querySelector('.n').textContent];
    popover.closeAnnoPop();
    steps.delete = act(() => anno.id, () => marks.deleteAnnotation(anno.id));
    for (const [proto, name, original] of originals) proto[name] = original;
    Object.defineProperty(Node.prototype, 'parentNode', parentOf);
    observer.disconnect();
    return { steps, place, listed, items: list.children.length, marks: prose.querySelectorAll('mark.anno').length };
  });
  for (const [name, step] of Object.entries(report.steps)) {
    assert.deepEqual(step.stray, [], name);
    assert.equal(step.matches, 0, `${name}: the prose was walked`);
    assert.ok(step.selectors <= 1, `${name}: ${step.selectors} searches of the prose or the list`);
    assert.ok(step.asked < 100, `${name}: ${step.asked} text nodes asked for their parent`);
  }
  // Its item stood in reading order, between those of lines 100 and 101.
  assert.equal(report.place, 101);
  assert.deepEqual(report.listed, ['v100y', 'kept']);
  assert.deepEqual([report.items, report.marks], [200, 200]);
  assert.deepEqual(errors, []);
});

// Every focus change in the window sets :focus-within on the root and the
// body: a rule that reaches from such a state to descendants has the engine
// walk the whole page, thousands of marks with it, on each focus and blur
// (the note field's, for one). Children or siblings are looked up alone.
test('no style rule reaches from :focus-within to descendants', async () => {
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': '# T\n\nText.\n', 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p');
  const reaching = await page.evaluate(() => {
    // The selector's compounds and combinators at the top level, parentheses kept whole.
    const descendantAfterFocusWithin = (selector) => {
      let depth = 0;
      let compound = '';
      for (let i = 0; i < selector.length; i += 1) {
        const c = selector[i];
        if (c === '(') depth += 1;
        if (c === ')') depth -= 1;
        if (depth === 0 && c === ' ') {
          let j = i;
          while (selector[j] === ' ') j += 1;
          const descendant = !'>+~'.includes(selector[j]);
          if (descendant && compound.includes(':focus-within')) return true;
          compound = '';
          i = descendant ? j - 1 : j;
          continue;
        }
        compound += c;
      }
      return false;
    };
    const found = [];
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule.selectorText) {
          for (const one of rule.selectorText.split(/,(?![^(]*\))/)) {
            if (descendantAfterFocusWithin(one.trim())) found.push(one.trim());
          }
        }
        if (rule.cssRules) visit(rule.cssRules);
      }
    };
    for (const sheet of document.styleSheets) {
      if (!sheet.href || !sheet.href.includes('/vendor/')) visit(sheet.cssRules);
    }
    return found;
  });
  assert.deepEqual(reaching, []);
  assert.deepEqual(errors, []);
});

test('the kept text model stays true to the page through adds, deletes and changes made elsewhere', async () => {
  const md = 'Alpha beta gamma delta.\n\nSecond line with **bold** words.\n\nThird line here.\n';
  const { page, errors } = await openMain(env, { storage: { 'quorvale.content': md, 'quorvale.filename': 'a.md' } });
  await page.waitForSelector('#prose p >> nth=2');
  // In the page: the kept model against a fresh walk, entry by entry.
  const agrees = () => page.evaluate(async () => {
    const anchor = await import('/annotations/anchor.js');
    const prose = document.getElementById('prose');
    const kept = anchor.proseModel(prose);
    const fresh = anchor.textModel(prose);
    const same = kept.text === fresh.text && kept.nodes.length === fresh.nodes.length
      && kept.nodes.every((n, i) => ['node', 'start', 'len', 'atom'].every((k) => n[k] === fresh.nodes[i][k]));
    return same || { kept: kept.text, fresh: fresh.text, keptNodes: kept.nodes.length, freshNodes: fresh.nodes.length };
  });
  const edit = (fn) => page.evaluate(fn);
  const steps = [
    ['two highlights in one line', async () => { await highlight(page, 'beta'); await highlight(page, 'delta'); }],
    ['one of them deleted', () => edit(async () => {
      const marks = await import('/annotations/marks.js');
      marks.deleteAnnotation(document.querySelector('#prose mark.anno').dataset.anno);
    })],
    ['a highlight across markup', () => highlight(page, 'with bold words')],
    ['text changed elsewhere', () => edit(() => { document.querySelector('#prose p:nth-of-type(3)').firstChild.nodeValue = 'Third line changed now.'; })],
    ['a line hidden', () => edit(() => { document.querySelector('#prose p:nth-of-type(1)').hidden = true; })],
    ['a left-out box added', () => edit(() => {
      const box = document.createElement('div');
      box.className = 'academic-notes';
      box.textContent = 'not part of the text';
      document.getElementById('prose').append(box);
    })],
  ];
  for (const [name, step] of steps) {
    await step();
    assert.equal(await agrees(), true, name);
  }
  // A highlight made after the changes marks what it was made on.
  await highlight(page, 'changed');
  assert.deepEqual(await marked(page), ['delta', 'with |bold| words', 'changed']);
  assert.deepEqual(errors, []);
});

test('thousands of highlights keep items only near the view of the outline; a change leaves the others in place', async () => {
  const n = 1500;
  const md = Array.from({ length: n + 20 }, (_, i) => `Line ${i} holds w${i}x and v${i}y words.`).join('\n\n') + '\n';
  const stored = Array.from({ length: n }, (_, i) => ({ id: `s${i}`, exact: `w${i}x`, prefix: '', suffix: '', note: i % 3 ? '' : `note ${i}`, color: 'yellow' }));
  const { page, errors } = await openWithHighlights(md, stored);
  await page.waitForFunction(() => document.getElementById('annoCount')?.textContent === '1500');
  await page.evaluate(() => import('/annotations/marks.js').then((m) => m.annotationsPlaced()));
  // The listed ids, checked to be one run of the reading order, and their items.
  const listed = () => page.evaluate(() => {
    const items = [...document.querySelectorAll('#annoList > li')];
    window.__items = items;
    return items.map((li) => li.dataset.anno);
  });
  const run = (ids) => ids.every((id, i) => !i || Number(id.slice(1)) === Number(ids[i - 1].slice(1)) + 1);
  const first = await listed();
  assert.ok(first.length > 0 && first.length < 200, `${first.length} items in the page`);
  assert.equal(first[0], 's0');
  assert.ok(run(first), first.join(' '));

  // One added among those in view and then removed: the other items stay the same nodes.
  const change = await page.evaluate(async () => {
    const anchor = await import('/annotations/anchor.js');
    const marks = await import('/annotations/marks.js');
    const list = document.getElementById('annoList');
    const before = window.__items;
    const model = anchor.textModel(document.getElementById('prose'));
    const at = model.text.indexOf('v3y');
    const node = model.nodes.find((e) => e.start <= at && e.start + e.len > at);
    const range = document.createRange();
    range.setStart(node.node, at - node.start);
    range.setEnd(node.node, at - node.start + 3);
    const anno = marks.addAnnotation(range);
    const added = [...list.children];
    const place = added.findIndex((li) => li.dataset.anno === anno.id);
    const keptOnAdd = before.every((li) => !li.isConnected || added.includes(li)) && added.filter((li) => !before.includes(li)).length;
    marks.deleteAnnotation(anno.id);
    const after = [...list.children];
    return { place, keptOnAdd, keptOnDelete: after.filter((li) => before.includes(li)).length, shown: after.length, count: before.length };
  });
  // Its item stood between those of lines 3 and 4; only it was made.
  assert.equal(change.place, 4);
  assert.equal(change.keptOnAdd, 1);
  assert.equal(change.keptOnDelete, change.shown);

  // The outline scrolled to its end: the last highlights come into the page, in order, and into view.
  await page.evaluate(() => {
    const toc = document.getElementById('tocPane');
    toc.scrollTop = toc.scrollHeight;
  });
  await page.waitForFunction(() => {
    const last = document.querySelector('#annoList > li[data-anno="s1499"]');
    const toc = document.getElementById('tocPane').getBoundingClientRect();
    const box = last?.getBoundingClientRect();
    return !!box && box.bottom > toc.top && box.top < toc.bottom;
  });
  const end = await listed();
  assert.ok(end.length < 200 && run(end), end.join(' '));
  assert.equal(end.at(-1), 's1499');
  assert.deepEqual(errors, []);
});

test('past many highlights the marks go on after the first paint, nearest the view first, and end as if put on at once', async () => {
  const md = Array.from({ length: 60 }, (_, i) => `Line ${i} holds w${i}x and v${i}y words.`).join('\n\n') + '\n';
  const stored = [
    ...Array.from({ length: 20 }, (_, i) => ({ id: `s${i * 3}`, exact: `w${i * 3}x`, prefix: '', suffix: '', note: i % 4 ? '' : 'a note', color: 'yellow' })),
    // Overlapping ones nest in stored order; one stands nowhere.
    { id: 'outer', exact: 'holds w57x and', prefix: '', suffix: '', note: '', color: 'green' },
    { id: 'across', exact: 'x and v3', prefix: '', suffix: '', note: '', color: 'blue' },
    { id: 'lost', exact: 'nowhere at all', prefix: '', suffix: '', note: '', color: 'pink' },
  ];
  const { page, errors } = await openWithHighlights(md, stored);
  await page.waitForFunction(() => document.getElementById('annoCount')?.textContent === '23');
  const report = await page.evaluate(async (md) => {
    const reader = await import('/reader/reader.js');
    const marks = await import('/annotations/marks.js');
    const prose = document.getElementById('prose');
    const wrap = document.getElementById('readerWrap');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const listed = () => [...document.querySelectorAll('#annoList > li')].map((li) => `${li.dataset.anno}${li.classList.contains('orphan') ? ' (orphan)' : ''}`);
    const count = () => prose.querySelectorAll('mark.anno').length;
    // All at once, as a few highlights are.
    Object.assign(marks.placing, { syncUpTo: 1000 });
    await reader.render(md, 'a.md');
    const whole = { html: prose.innerHTML, list: listed() };
    // The same text made again, put on one highlight a slice.
    Object.assign(marks.placing, { syncUpTo: 0, sliceMs: 0 });
    await reader.render(md, 'a.md');
    const atRender = count();
    wrap.scrollTop = wrap.scrollHeight;
    // The marks of the first slice, seen as it ends.
    let view = null;
    const watch = new MutationObserver(() => {
      if (!view && count()) view = [...prose.querySelectorAll('mark.anno')].map((mark) => {
        const box = mark.getBoundingClientRect();
        return box.bottom > 0 && box.top < innerHeight;
      });
    });
    watch.observe(prose, { subtree: true, childList: true });
    await frame();
    const atFirstFrame = count();
    const placed = await marks.annotationsPlaced();
    watch.disconnect();
    Object.assign(marks.placing, { syncUpTo: 200, sliceMs: 8 });
    return { whole, atRender, atFirstFrame, view, placed, html: prose.innerHTML, list: listed(), marks: count() };
  }, md);
  assert.equal(report.atRender, 0);
  assert.equal(report.atFirstFrame, 0);
  // The first marks put on are in the view, which is at the end.
  assert.ok(report.view.length && report.view.every(Boolean), JSON.stringify(report.view));
  assert.equal(report.placed, true);
  assert.ok(report.marks > 20);
  assert.equal(report.html, report.whole.html);
  assert.deepEqual(report.list, report.whole.list);
  assert.equal(report.list.at(-1), 'lost (orphan)');
  assert.deepEqual(errors, []);
});

test('after a refresh puts the marks on in slices, each action reaches all of a highlight\'s marks without a search of the page', async () => {
  const md = Array.from({ length: 12 }, (_, i) => `Line ${i} holds **w${i}x** and v${i}y words.`).join('\n\n') + '\n';
  const stored = [
    ...Array.from({ length: 6 }, (_, i) => ({ id: `s${i}`, exact: `v${i * 2}y`, prefix: '', suffix: '', note: '', color: 'yellow' })),
    // Across the bold: two marks, with one of another highlight nested in the first.
    { id: 'split', exact: 'w7x and v7', prefix: '', suffix: '', note: '', color: 'blue' },
    { id: 'inner', exact: 'w7', prefix: '', suffix: '', note: '', color: 'pink' },
  ];
  const { page, errors } = await openWithHighlights(md, stored);
  await page.waitForFunction(() => document.getElementById('annoCount')?.textContent === '8');
  const report = await page.evaluate(async (md) => {
    const reader = await import('/reader/reader.js');
    const marks = await import('/annotations/marks.js');
    const popover = await import('/annotations/popover.js');
    const prose = document.getElementById('prose');
    Object.assign(marks.placing, { syncUpTo: 1000 });
    await reader.render(md, 'a.md');
    const before = prose.innerHTML;
    // The text made again, as a live refresh does, its marks put on a slice at a time.
    Object.assign(marks.placing, { syncUpTo: 0, sliceMs: 0 });
    await reader.render(md, 'a.md');
    const placed = await marks.annotationsPlaced();
    const same = prose.innerHTML === before;
    Object.assign(marks.placing, { syncUpTo: 200, sliceMs: 8 });
    const marksOf = (id) => [...prose.querySelectorAll(`mark.anno[data-anno="${id}"]`)];
    const first = marksOf('split')[0];
    // Searches of the prose while `fn` runs.
    const searches = (fn) => {
      let n = 0;
      const originals = ['querySelector', 'querySelectorAll'].map((name) => [name, Element.prototype[name]]);
      for (const [name, original] of originals) {
        Element.prototype[name] = function spied(...args) {
          if (this === prose) n += 1;
          return original.apply(this, args);
        };
      }
      try {
        fn();
      } finally {
        for (const [name, original] of originals) Element.prototype[name] = original;
      }
      return n;
    };
    const field = document.getElementById('annoNote');
    const seen = {
      open: searches(() => popover.openAnnoPop('split', first)),
      save: searches(() => {
        field.value = 'kept';
        field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'kept' }));
        popover.saveAnnoNote();
      }),
      recolour: searches(() => marks.recolorAnnotation('split', 'green')),
    };
    const state = marksOf('split').map((mark) => [mark.textContent, mark.classList.contains('is-on'), mark.classList.contains('has-note'), mark.dataset.color]);
    popover.closeAnnoPop();
    const count = marksOf('split').length;
    seen.delete = searches(() => marks.deleteAnnotation('split'));
    return { placed, same, seen, state, count, left: marksOf('split').length, inner: marksOf('inner').map((m) => m.textContent), line: prose.children[7].textContent };
  }, md);
  assert.equal(report.placed, true);
  assert.equal(report.same, true);
  assert.deepEqual(report.seen, { open: 0, save: 0, recolour: 0, delete: 0 });
  assert.deepEqual(report.state, [['w7x', true, true, 'green'], [' and v7', true, true, 'green']]);
  assert.equal(report.count, 2);
  assert.equal(report.left, 0);
  assert.deepEqual(report.inner, ['w7']);
  assert.equal(report.line, 'Line 7 holds w7x and v7y words.');
  assert.deepEqual(errors, []);
});

test('in the academic margin one changed note is painted alone: the others keep their spans, and all stand as a full paint puts them', async () => {
  const md = Array.from({ length: 8 }, (_, i) => `Paragraph ${i} holds w${i}x in its words.`).join('\n\n') + '\n';
  const stored = [0, 2, 3, 5, 7].map((i) => ({ id: `s${i}`, exact: `w${i}x`, prefix: '', suffix: '', note: i === 7 ? '' : `note ${i}`, color: 'yellow' }));
  const { page, errors } = await openWithHighlights(md, stored, { 'quorvale.reading': 'academic' });
  await page.waitForFunction(() => document.querySelectorAll('#prose .academic-notes span').length === 4);
  // [what is done, the note whose span is made or changed]
  const cases = [
    ['longer', 's3', 'a much longer note that runs over several lines of the narrow margin'],
    ['note', 's7', 'now with a note'],
    ['recolour', 's0', 'green'],
    ['emptied', 's2', ''],
    ['delete', 's5', null],
  ];
  for (const [action, id, value] of cases) {
    const report = await page.evaluate(async ([action, id, value]) => {
      // A measurement of the lines in flight (a font landing, the last
      // case's longer margin) paints every note again when it ends.
      await (await import('/reading/framework.js')).readingSettles();
      const marks = await import('/annotations/marks.js');
      const popover = await import('/annotations/popover.js');
      const academic = await import('/reading/academic.js');
      const prose = document.getElementById('prose');
      const spans = () => [...prose.querySelectorAll('.academic-notes span')];
      const shape = () => spans().map((s) => [s.textContent, s.dataset.color, s.style.top]).sort((a, b) => parseFloat(a[2]) - parseFloat(b[2]));
      const box = prose.querySelector('.academic-notes');
      const mine = document.querySelector(`#prose mark.anno[data-anno="${id}"]`);
      const before = spans().filter((s) => !s.textContent.startsWith(`note ${id.slice(1)}`));
      if (action === 'recolour') marks.recolorAnnotation(id, value);
      else if (action === 'delete') marks.deleteAnnotation(id);
      else {
        popover.openAnnoPop(id, mine);
        const field = document.getElementById('annoNote');
        field.value = value;
        field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'x' }));
        popover.closeAnnoPop();
      }
      const after = shape();
      const kept = prose.querySelector('.academic-notes') === box && before.every((s) => s.isConnected);
      academic.paintAcademicNotes(prose);
      return { kept, after, full: shape() };
    }, [action, id, value]);
    assert.equal(report.kept, true, action);
    assert.deepEqual(report.after, report.full, action);
  }
  assert.deepEqual(errors, []);
});

// The text slides in as it is shown: a margin painted while it moves stands
// as one painted once it has come to rest, to the 64th of a pixel.
test('in the academic margin a note painted during the text\'s entrance stands where one painted at rest does', async () => {
  const md = Array.from({ length: 8 }, (_, i) => `Paragraph ${i} holds w${i}x in its words.`).join('\n\n') + '\n';
  const stored = [0, 3, 6].map((i) => ({ id: `s${i}`, exact: `w${i}x`, prefix: '', suffix: '', note: `note ${i}`, color: 'yellow' }));
  const { page, errors } = await openWithHighlights(md, stored, { 'quorvale.reading': 'academic' });
  await page.waitForFunction(() => document.querySelectorAll('#prose .academic-notes span').length === 3);
  const report = await page.evaluate(async () => {
    await (await import('/reading/framework.js')).readingSettles();
    const academic = await import('/reading/academic.js');
    const prose = document.getElementById('prose');
    const entrance = document.getElementById('reader').getAnimations().find((a) => a.animationName === 'doc-enter');
    if (!entrance) return null;
    const paint = () => {
      academic.paintAcademicNotes(prose);
      return [...prose.querySelectorAll('.academic-notes span')].map((s) => s.style.top);
    };
    entrance.finish();
    const rest = paint();
    // [ms into the entrance, the margin painted then]
    const caught = [40, 120, 250].map((ms) => {
      entrance.pause();
      entrance.currentTime = ms;
      return [ms, paint()];
    });
    entrance.finish();
    return { rest, caught };
  });
  assert.ok(report, 'the text came in with its entrance');
  assert.equal(report.rest.length, 3);
  for (const [ms, tops] of report.caught) assert.deepEqual(tops, report.rest, `${ms} ms into the entrance`);
  assert.deepEqual(errors, []);
});
