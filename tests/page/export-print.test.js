import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';
import { BASE } from './docs-helpers.mjs';
import { openWithDoc, callsOf } from './export-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// [size, margin, content width, content height, width class, @page head]
const SHEETS = [
  ['A4', 'normal', 'calc(210mm - 36mm)', '255mm', 'wide', 'size: 210mm 297mm; margin: 22mm 18mm 20mm;'],
  ['A4', 'compact', 'calc(210mm - 24mm)', '265mm', 'wide', 'size: 210mm 297mm; margin: 16mm 12mm 16mm;'],
  ['Letter', 'normal', 'calc(215.9mm - 36mm)', '237.4mm', 'wide', 'size: letter; margin: 22mm 18mm 20mm;'],
  ['A5', 'compact', 'calc(148mm - 24mm)', '178mm', 'narrow', 'size: 148mm 210mm; margin: 16mm 12mm 16mm;'],
  ['Wide16x9', 'normal', 'calc(297mm - 36mm)', '125mm', 'wide', 'size: 297mm 167mm; margin: 22mm 18mm 20mm;'],
  ['Tall9x16', 'normal', 'calc(167mm - 36mm)', '255mm', 'narrow', 'size: 167mm 297mm; margin: 22mm 18mm 20mm;'],
  ['Tall9x16', 'compact', 'calc(167mm - 24mm)', '265mm', 'wide', 'size: 167mm 297mm; margin: 16mm 12mm 16mm;'],
  ['Square', 'normal', 'calc(210mm - 36mm)', '168mm', 'wide', 'size: 210mm 210mm; margin: 22mm 18mm 20mm;'],
  ['Phone', 'compact', 'calc(390px - 18mm)', '500mm', 'phone', 'size: 390px 2000px; margin: 14mm 9mm 14mm;'],
  ['A3', 'normal', 'calc(210mm - 36mm)', '255mm', 'wide', 'size: 210mm 297mm; margin: 22mm 18mm 20mm;'],
];

const applied = (page, options, filename) => page.evaluate(async ([options, filename]) => {
  const { app } = await import('/core/state.js');
  if (filename !== undefined) app.filename = filename;
  (await import('/export/print.js')).applyPrintCSS(options);
  const root = document.documentElement;
  return {
    width: root.style.getPropertyValue('--print-content-width'),
    height: root.style.getPropertyValue('--print-content-height'),
    cls: root.dataset.printWidth,
    rule: document.getElementById('printSizeStyle').textContent,
  };
}, [options, filename]);

test('each sheet and margin gives its page rule, content box and width class', async () => {
  const { page, errors } = await openWithDoc(env);
  for (const [size, margin, width, height, cls, head] of SHEETS) {
    const got = await applied(page, { size, margin, pages: true });
    assert.deepEqual([got.width, got.height, got.cls], [width, height, cls], `${size} ${margin}`);
    assert.ok(got.rule.startsWith(`@page { ${head}`), `${size} ${margin}: ${got.rule.slice(0, 60)}`);
    assert.match(got.rule, /@bottom-right \{ content: counter\(page\) " \/ " counter\(pages\);/);
  }
  const off = await applied(page, { size: 'A4', margin: 'normal', pages: false });
  assert.match(off.rule, /@bottom-right \{ content: none;/);
  assert.doesNotMatch(off.rule, /background:/, 'the default theme leaves the sheet unpainted');
  assert.deepEqual(errors, []);
});

test('the file name corner is cut, made safe, and the themed paper is painted', async () => {
  const { page } = await openWithDoc(env, { storage: { 'quorvale.reading': 'terminal' } });
  const name40 = 'abcdefghijklmnopqrstuvwxyz0123456789wxyz';
  const cases = [
    [{ size: 'A4' }, name40, `"${name40.slice(0, 32)}"`],
    [{ size: 'Phone' }, name40, `"${name40.slice(0, 18)}"`],
    [{ size: 'A4' }, 'dir\\na"me\n}.md', '"dir na\\"me }.md"'],
    [{ size: 'A4' }, '', '"document.md"'],
    [{ size: 'A4' }, '😀'.repeat(40), `"${'😀'.repeat(32)}"`],
  ];
  for (const [options, name, shown] of cases) {
    const { rule } = await applied(page, { margin: 'normal', pages: true, ...options }, name);
    assert.ok(rule.includes(`@top-right { content: ${shown};`), `${JSON.stringify(name)}: ${rule.slice(rule.indexOf('@top-right'), rule.indexOf('@top-right') + 80)}`);
  }
  const { rule } = await applied(page, { size: 'A4', margin: 'normal', pages: true }, 'a.md');
  assert.match(rule, /margin: 22mm 18mm 20mm; background: #0C110F;/);
});

test('the print layout switches on once and off again, leaving the page as it was', async () => {
  const { page, errors } = await openWithDoc(env);
  const result = await page.evaluate(async () => {
    const print = await import('/export/print.js');
    const media = () => [...document.styleSheets].flatMap((s) => [...s.cssRules]).filter((r) => r instanceof CSSMediaRule)
      .map((r) => r.media.mediaText).join('|');
    const before = media();
    print.preparePrintLayout();
    print.preparePrintLayout();
    const during = {
      mirrors: document.querySelectorAll('style[data-print-mirror]').length,
      on: document.documentElement.classList.contains('print-layout'),
      mirrored: document.querySelector('style[data-print-mirror]').textContent.includes('.topbar'),
    };
    print.restorePrintLayout();
    return { during, same: media() === before, mirrors: document.querySelectorAll('style[data-print-mirror]').length,
      on: document.documentElement.classList.contains('print-layout') };
  });
  assert.deepEqual(result, { during: { mirrors: 1, on: true, mirrored: true }, same: true, mirrors: 0, on: false });
  assert.deepEqual(errors, []);
});

const ACADEMIC = `# Paper

${'A line of the paper that runs on and wraps across the column. '.repeat(6)}

| a | b |
|---|---|
| 1 | 2 |
| 3 | 4 |

😀 starts this line and the text goes on.
`;

test('academic paper numbers every line in order; narrow sheets keep numbers without notes, phone sheets have neither', async () => {
  const { page, errors } = await openWithDoc(env, { storage: { 'quorvale.reading': 'academic', 'quorvale.content': ACADEMIC } });
  const run = (size) => page.evaluate(async (size) => {
    const print = await import('/export/print.js');
    const { annoStore, annoKey } = await import('/annotations/store.js');
    if (!document.querySelector('#prose mark.anno')) {
      // One highlight with a note on a word of the first paragraph.
      const range = document.createRange();
      const text = document.querySelector('#prose p').firstChild;
      range.setStart(text, 2);
      range.setEnd(text, 6);
      const mark = document.createElement('mark');
      mark.className = 'anno';
      mark.dataset.anno = 'n1';
      range.surroundContents(mark);
      annoStore.list = (key) => (key === annoKey() ? [{ id: 'n1', note: 'see here' }] : []);
    }
    print.restorePrintLayout();
    print.applyPrintCSS({ size, margin: 'normal', pages: true });
    print.printReadingLines();
    const numbers = [...document.querySelectorAll('.academic-print-number')].map((el) => Number(el.textContent));
    const emoji = [...document.querySelectorAll('.academic-print-number')]
      .find((el) => el.nextSibling?.nodeType === 3 && el.nextSibling.data.startsWith('😀'));
    return { numbers, notes: document.querySelectorAll('.academic-print-note').length, emoji: !!emoji };
  }, size);
  const a4 = await run('A4');
  assert.ok(a4.numbers.length >= 8, `lines numbered: ${a4.numbers.length}`);
  assert.deepEqual(a4.numbers, [...a4.numbers].sort((x, y) => x - y));
  assert.equal(a4.notes, 1);
  assert.equal(a4.emoji, true, 'a line starting with an emoji is numbered before the whole emoji');
  const a5 = await run('A5');
  assert.ok(a5.numbers.length >= 8);
  assert.equal(a5.notes, 0);
  assert.deepEqual(await run('Phone'), { numbers: [], notes: 0, emoji: false });
  assert.deepEqual(errors, []);
});

const BLOCKS = '# Blocks\n\n```python\nprint(1)\n```\n\n## Prompt\n\nA photograph of a harbour at dawn.\n';

test('on paper every reading theme hides block labels and strips, and pads and shows whole code and copy blocks alike', async () => {
  for (const reading of ['default', 'academic', 'grid', 'terminal']) {
    const { page, errors } = await openWithDoc(env, { storage: { 'quorvale.reading': reading, 'quorvale.content': BLOCKS } });
    await page.waitForSelector('#prose div.copy-block .block-label');
    await page.emulateMedia({ media: 'print' });
    const looks = await page.evaluate(() => {
      const look = (el, pseudo) => {
        const style = getComputedStyle(el, pseudo);
        return pseudo ? style.display : `${style.display} ${style.paddingTop} ${style.paddingLeft} ${style.overflow}`;
      };
      const code = document.querySelector('#prose pre.copy-block');
      const copy = document.querySelector('#prose div.copy-block');
      return {
        code: look(code), copy: look(copy),
        labels: [...document.querySelectorAll('#prose :is(.code-language, .block-label, .block-copy)')].map((el) => look(el, null).split(' ')[0]),
        strips: [look(code, '::before'), look(copy, '::before')],
      };
    });
    // 10pt and 12pt in CSS pixels.
    assert.deepEqual(looks, {
      code: 'block 13.3333px 16px visible', copy: 'block 13.3333px 16px visible',
      labels: looks.labels.map(() => 'none'), strips: ['none', 'none'],
    }, reading);
    assert.ok(looks.labels.length >= 2, reading);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('academic paper is warm from edge to edge, with the text column clear', async () => {
  const aux = {
    document: { id: 'd1', name: 'paper.md', content: BLOCKS, path: '', theme: 'light', reading: 'academic' },
    options: { size: 'A4', margin: 'normal', pages: true, bylineMode: 'none', byline: '' },
  };
  const { page, errors } = await openPage(env, { role: 'pdf', aux, storage: { ...BASE } });
  await callsOf(page, 'pdf_ready');
  await page.emulateMedia({ media: 'print' });
  const fills = await page.evaluate(() => ['html', 'body', '#readerWrap', '#reader', '#prose']
    .map((selector) => getComputedStyle(document.querySelector(selector)).backgroundColor));
  const warm = 'rgb(251, 248, 242)';
  assert.deepEqual(fills, [warm, warm, warm, warm, 'rgba(0, 0, 0, 0)']);
  assert.deepEqual(errors, []);
});

const HOSTILE = '# Title\n\n<script>window.__pwned = 1</script>\n\n<img src="x" onerror="window.__pwned = 2">\n\n'
  + '<a href="javascript:window.__pwned=3">link</a>\n\n<style>@page { size: 1mm 1mm }</style>\n\nText `</style><script>window.__pwned=4</script>`\n';

test('the export window lays out the handed document with its options and reports ready, running none of its script', async () => {
  const aux = {
    document: { id: 'd1', name: 'hostile"name\\.md', content: HOSTILE, path: '/tmp/hostile.md', theme: 'light', reading: 'default' },
    options: { size: 'Phone', margin: 'normal', pages: false, bylineMode: 'custom', byline: 'by\u0085me\u0007' },
  };
  const { page, errors } = await openPage(env, { role: 'pdf', aux,
    storage: { ...BASE, 'quorvale.byline': JSON.stringify({ mode: 'none', text: '' }) } });
  await callsOf(page, 'pdf_ready');
  const state = await page.evaluate(() => ({
    layout: document.documentElement.classList.contains('print-layout'),
    width: document.documentElement.dataset.printWidth,
    rule: document.getElementById('printSizeStyle').textContent,
    pwned: window.__pwned ?? null,
  }));
  assert.equal(state.layout, true);
  assert.equal(state.width, 'phone');
  assert.ok(state.rule.startsWith('@page { size: 390px 2000px; margin: 14mm 9mm 14mm;'));
  assert.ok(state.rule.includes('@top-left { content: "by me"'), 'the signature the options carry, cleaned');
  assert.ok(state.rule.includes('@top-right { content: "hostile\\"name .md";'));
  assert.match(state.rule, /@bottom-right \{ content: none;/);
  // The page rule stays one rule: the name cannot close it.
  assert.equal(await page.evaluate(() => document.getElementById('printSizeStyle').sheet.cssRules.length), 1);
  assert.equal(state.pwned, null);
  assert.deepEqual(errors, []);
});

test('signature texts are cleaned: controls blanked, trimmed, cut to 40 characters; unknown modes read as the wordmark', async () => {
  const { page } = await openWithDoc(env);
  const cases = [
    ['plain', 'plain'],
    ['\ttab\nfeed\u0000nul', 'tab feed nul'],
    ['del\u007fc1\u0080\u0085\u009fend', 'del c1   end'],
    ['  kept\u00a0no-break ', 'kept\u00a0no-break'],
    ['x'.repeat(45), 'x'.repeat(40)],
    ['😀'.repeat(41), '😀'.repeat(40)],
    ['中'.repeat(40), '中'.repeat(40)],
    [`${'a'.repeat(44)}\t `, 'a'.repeat(40)],
    [null, ''],
  ];
  const got = await page.evaluate(async (inputs) => {
    const { cleanByline } = await import('/export/byline.js');
    return inputs.map((text) => cleanByline(text));
  }, cases.map(([input]) => input));
  assert.deepEqual(got, cases.map(([, want]) => want));
  const stored = await page.evaluate(async () => {
    const { readByline, byline } = await import('/export/byline.js');
    const read = (value) => { localStorage.setItem('quorvale.byline', value); return [readByline(), byline()]; };
    return [read('not json'), read('{"mode":"Quorvale","text":"x"}'), read('{"mode":"custom","text":" \\u0001 "}')];
  });
  assert.deepEqual(stored, [
    [{ mode: 'quorvale', text: '' }, { mode: 'quorvale', text: '' }],
    [{ mode: 'quorvale', text: 'x' }, { mode: 'quorvale', text: 'x' }],
    [{ mode: 'custom', text: '' }, { mode: 'quorvale', text: '' }],
  ]);
});

const TABLES = `# Tables

| Kind | Name | Alpha | Beta | gamma | Delta | Epsilon | Zeta | Notes |
|---|---|---|---|---|---|---|---|---|
| Kind | Readable | alpha | beta | gamma | delta | epsilon | zeta | A longer note that wraps across the cell |
| Kind | Writable | https://example.com/a/very/long/path/that/has/no/spaces/at/all/0123456789abcdef | beta | gamma | delta | epsilon | zeta | short |

| Use-case | Class | Method(s) to implement |
| --- | --- | --- |
| Operate on written data, then read the result | \`Transform\` | \`_transform()\`, \`_flush()\`, \`_final()\` |
`;

test('on A4 a table keeps its ordinary words whole and breaks only a word too wide for the sheet', async () => {
  for (const reading of ['default', 'academic']) {
    const { page, errors } = await openWithDoc(env, { storage: { 'quorvale.reading': reading, 'quorvale.content': TABLES } });
    await page.waitForSelector('#prose table');
    const got = await page.evaluate(async () => {
      const print = await import('/export/print.js');
      const text = document.getElementById('prose').textContent;
      print.applyPrintCSS({ size: 'A4', margin: 'normal', pages: true });
      print.printReadingLines();
      const range = document.createRange();
      const broken = [];
      for (const cell of document.querySelectorAll('#prose :is(th, td)')) {
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.parentElement.closest('.print-long-word')) continue;
          for (const match of node.data.matchAll(/\S+/g)) {
            range.setStart(node, match.index);
            range.setEnd(node, match.index + match[0].length);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
            if (lines.size > 1) broken.push(match[0]);
          }
        }
      }
      const tables = [...document.querySelectorAll('#prose table')]
        .map((table) => table.getBoundingClientRect().width <= document.getElementById('prose').clientWidth + 1);
      const long = [...document.querySelectorAll('#prose .print-long-word')].map((el) => el.textContent);
      print.restorePrintLayout();
      return { broken, tables, long, left: document.querySelectorAll('.print-long-word').length,
        same: document.getElementById('prose').textContent === text };
    });
    assert.deepEqual(got, {
      broken: [], tables: [true, true], long: ['https://example.com/a/very/long/path/that/has/no/spaces/at/all/0123456789abcdef'],
      left: 0, same: true,
    }, reading);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
