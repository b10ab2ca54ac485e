import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { renderPage, render } from './render-helpers.mjs';

let env;
let page;
before(async () => { env = await setup(); ({ page } = await renderPage(env)); });
after(async () => { await env.close(); });

const strip = (md) => page.evaluate(async (md) => (await import('/render/pipeline.js')).stripFrontMatter(md), md);

test('front matter is removed only when it is a real metadata block', async () => {
  const cases = [
    ['---\ntitle: A\n---\nBody', 'Body'],
    ['\uFEFF---\r\ntitle: A\r\n...\r\nBody', 'Body'],
    ['---  \n# comment\n\nkey_1.x-y : v\n---\nBody', 'Body'],
    ['---\nJust text\n---\nBody', null],
    ['---\n---\nBody', null],
    ['---\n  title: indented\n---\nBody', null],
    ['---\ntitle: never closed\nBody', null],
    ['Body\n---\ntitle: A\n---', null],
  ];
  for (const [md, expected] of cases) assert.equal(await strip(md), expected ?? md, JSON.stringify(md));
  const kept = await render(page, '---\nJust text\n---\nBody', (root) => root.querySelector('h2')?.textContent);
  assert.equal(kept, 'Just text');
});

test('headings get indexed ids and levels 1 to 3 feed the outline', async () => {
  const md = '# **Bold** title\n\n## Same\n\n### Same\n\n#### Deep\n\n> ## Quoted\n\n## 中文 标题 ##\n\n## !!!';
  const { ids, headings } = await render(page, md, (root, parsed) => ({
    ids: [...root.querySelectorAll('h1,h2,h3,h4')].map((h) => h.id), headings: parsed.headings }));
  assert.equal(ids.length, 7);
  assert.equal(new Set(ids).size, 7, 'ids are unique');
  assert.match(ids[0], /bold-title-0$/);
  assert.match(ids[2], /-2$/, 'the third heading ends in -2');
  assert.match(ids[5], /中文-标题-5$/);
  assert.deepEqual(headings.map((h) => [h.level, h.text]), [
    [1, '**Bold** title'], [2, 'Same'], [3, 'Same'], [2, 'Quoted'], [2, '中文 标题'], [2, '!!!']]);
  assert.deepEqual(headings.map((h) => h.id), ids.filter((_, i) => i !== 3), 'outline ids are the element ids');
});

test('footnotes number by first reference, keep only defined notes and reset per parse', async () => {
  const md = 'A[^b] B[^a] again[^b] missing[^zz].\n\n[^a]: Note *a* with $x$.\n[^b]: First\n  continued\n[^c]: Unused';
  const r = await render(page, md, (root) => ({
    refs: [...root.querySelectorAll('sup.fn-ref a')].map((a) => [a.textContent, a.getAttribute('href')]),
    notes: [...root.querySelectorAll('section.footnotes li')].map((li) => li.textContent),
    back: root.querySelector('.fn-back')?.getAttribute('aria-label'),
    math: !!root.querySelector('section.footnotes .katex'),
  }));
  assert.deepEqual(r.refs, [['1', '#fn-b'], ['2', '#fn-a'], ['1', '#fn-b'], ['3', '#fn-zz']]);
  assert.equal(r.notes.length, 2, 'two defined notes, in the order of first reference');
  assert.match(r.notes[0], /^First\s+continued ↩$/);
  assert.match(r.notes[1], /^Note a with .+\. ↩$/);
  assert.equal(r.back, 'Back');
  assert.ok(r.math, 'notes may hold math');
  const skipped = await render(page, 'x[^none] y[^ok]\n\n[^ok]: fine', (root) => [...root.querySelectorAll('section.footnotes li')].map((li) => li.value));
  assert.deepEqual(skipped, [2], 'a note keeps the number its reference shows');
  const next = await render(page, 'No notes here.', (root) => root.querySelectorAll('section.footnotes').length);
  assert.equal(next, 0);
});

test('math: inline, display, errors, and prices that stay text', async () => {
  const cases = [
    ['Price $5 and $10 today', 0, 0],
    ['Inline $a+b$ and \\(c\\)', 2, 0],
    ['In a paragraph $$x$$ shows display', 1, 1],
    ['$$\nE = mc^2\n$$', 1, 1],
    ['\\[\n\\frac{1}{2}\n\\]', 1, 1],
    ['Escaped $\\$5$ works', 1, 0],
  ];
  for (const [md, total, display] of cases) {
    const r = await render(page, md, (root) => ({
      total: root.querySelectorAll('.math').length, display: root.querySelectorAll('.math-display').length,
      typeset: root.querySelectorAll('.math .katex').length }));
    assert.deepEqual([r.total, r.display], [total, display], md);
    assert.equal(r.typeset, total, `typeset: ${md}`);
  }
  const err = await render(page, 'Bad $\\frac{$ here and $\\undefinedmacro$', (root) => ({
    error: root.querySelectorAll('.katex-error').length, text: root.textContent }));
  assert.ok(err.error >= 1, 'a faulty formula shows in KaTeX error style');
  assert.match(err.text, /undefinedmacro/);
});

test('display math ends at its first closing delimiter and never swallows paragraphs', async () => {
  // [source, paragraphs, display blocks, inline formulas (display ones among them)]
  const cases = [
    ['$$x$$ is written inline here.\n\nA paragraph.\n\n$$\ny^2\n$$', 2, 1, 1, 1],
    ['\\[Draft\\] A note.\n\nTwo.\n\nThree.\n\nSources: \\[1\\]', 4, 0, 0, 0],
    ['\\[Draft\\] A note.\n\nTwo.\n\n\\[1\\]', 2, 1, 0, 0],
    ['$$a$$ and $$b$$ on one line', 1, 0, 2, 2],
    ['$$a$$ $$b$$', 1, 0, 2, 2],
    ['$$a$$$$b$$', 1, 0, 2, 2],
    ['$$x$$\n$$y$$', 0, 2, 0, 0],
    ['$$\na\n$$ trailing\n\nnext', 2, 0, 1, 1],
    ['$$\nx + y\n\nParagraph after.', 2, 0, 0, 0],
    ['\\[ a + b\n\nParagraph after.', 2, 0, 0, 0],
    ['$$$$\n\nAfter.', 2, 0, 0, 0],
    ['  $$ E = mc^2 $$  \nAfter.', 1, 1, 0, 0],
  ];
  for (const [md, paragraphs, blocks, inline, inlineDisplay] of cases) {
    const r = await render(page, md, (root) => ({
      p: root.querySelectorAll(':scope > p').length,
      blocks: root.querySelectorAll(':scope > div.math-display').length,
      inline: root.querySelectorAll('p span.math').length,
      inlineDisplay: root.querySelectorAll('p span.math-display').length,
      errors: root.querySelectorAll('.katex-error, .math-error').length,
    }));
    assert.deepEqual(r, { p: paragraphs, blocks, inline, inlineDisplay, errors: 0 }, JSON.stringify(md));
  }
});

test('marks, subscripts, superscripts and strikethrough', async () => {
  const html = await render(page, '==hi *there*== H~2~O ~~gone~~ x^2^ [^1] a == b', (root) => root.querySelector('p').innerHTML);
  assert.match(html, /<mark>hi <em>there<\/em><\/mark>/);
  assert.match(html, /H<sub>2<\/sub>O/);
  assert.match(html, /<del>gone<\/del>/);
  assert.match(html, /x<sup>2<\/sup>/);
  assert.match(html, /class="fn-ref"/);
  assert.match(html, /a == b/);
});

test('callouts of every kind, with the marker removed and following text kept', async () => {
  const kinds = ['note', 'tip', 'important', 'warning', 'caution'];
  const md = kinds.map((k, i) => `> [!${i % 2 ? k : k.toUpperCase()}]${i === 4 ? ' Same line' : ''}\n> Body ${k}`).join('\n\n')
    + '\n\n> [!UNKNOWN]\n> plain\n\n> Just a quote';
  const r = await render(page, md, (root) => [...root.querySelectorAll('blockquote')].map((q) => ({
    cls: q.className.replace(/\s*block\s*/, ' ').trim(), title: q.querySelector('.alert-title')?.dataset.i18n ?? null,
    first: q.querySelector(':scope > p')?.textContent.trim() })));
  kinds.forEach((k, i) => {
    assert.equal(r[i].cls, `alert alert-${k}`);
    assert.equal(r[i].title, `alert_${k}`);
  });
  assert.match(r[4].first, /^Same line/);
  assert.equal(r[0].first, 'Body note');
  assert.equal(r[5].title, null);
  assert.equal(r[6].title, null);
});

test('blocks: direct children only, never nested; notes and figures are not blocks', async () => {
  const md = '# T\n\npara\n\n- a\n\n> q\n\n```\ncode\n```\n\n| a |\n|---|\n| 1 |\n\n---\n\n$$x$$\n\n<div class="block"><p class="block">raw</p></div>\n\n<details><div class="block">deep</div></details>\n\n## Prompt\n\nA prompt paragraph.\n\nSecond one.\n\n[^n]\n\n[^n]: note\n\n```mermaid\ngraph TD; A-->B\n```';
  const r = await render(page, md, (root) => ({
    nested: root.querySelectorAll('.block .block').length,
    indirect: [...root.querySelectorAll('.block')].filter((el) => el.parentElement !== root).length,
    tags: [...root.children].filter((el) => el.classList.contains('block')).map((el) => el.tagName),
    notes: root.querySelector('section.footnotes').classList.contains('block'),
    figure: root.querySelector('figure.diagram')?.classList.contains('block'),
  }));
  assert.equal(r.nested, 0);
  assert.equal(r.indirect, 0);
  assert.deepEqual(r.tags.slice(0, 9), ['H1', 'P', 'UL', 'BLOCKQUOTE', 'PRE', 'DIV', 'HR', 'DIV', 'DIV']);
  assert.ok(r.tags.includes('H2'));
  assert.equal(r.notes, false);
  assert.equal(r.figure, false);
});

test('narrow columns by header name and cell width', async () => {
  const md = [
    '| Shot | Desc |\n|---|---|\n| K1 | a |\n| K22 | b |',
    '| 镜头 | 描述 |\n|---|---|\n| K79、K50、K32… | a |',
    '| Time | Name |\n|---|---|',
    '| No. | Duration | Other |\n|---|---|---|\n| 1 | 2s |\n',
    '| Title |\n|---|\n| x |',
  ].join('\n\n');
  const r = await render(page, md, (root) => [...root.querySelectorAll('table')].map((t) => [...t.querySelectorAll('th')].map((th) => th.classList.contains('column-short'))));
  assert.deepEqual(r, [[true, false], [false, false], [true, false], [true, true, false], [false]]);
});

test('task lists render ballot boxes, code blocks carry their info string', async () => {
  const r = await render(page, '- [x] done\n- [ ] todo\n\n```js title\nx\n```\n\n```\ny\n```\n\n    indented', (root) => ({
    boxes: [...root.querySelectorAll('[role=checkbox]')].map((s) => [s.textContent, s.getAttribute('aria-checked')]),
    inputs: root.querySelectorAll('input').length,
    classes: [...root.querySelectorAll('pre > code')].map((c) => c.className),
    texts: [...root.querySelectorAll('pre > code')].map((c) => c.textContent),
  }));
  assert.deepEqual(r.boxes, [['☑', 'true'], ['☐', 'false']]);
  assert.equal(r.inputs, 0);
  assert.deepEqual(r.classes, ['language-js title', 'language-', 'language-']);
  assert.deepEqual(r.texts, ['x', 'y', 'indented']);
});

test('mdToPlain reduces Markdown to words', async () => {
  const plain = await page.evaluate(async () => (await import('/render/pipeline.js')).mdToPlain(
    '# Title\n\n> **Bold** and _it_ and [link](http://x) ![img](a.png)\n\n- item\n1. first\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n\n\n```js\nconst x = `y`;\n```\nUse `code`.'));
  assert.equal(plain, 'Title\n\nBold and it and link \n\nitem\nfirst\n\n  a   b  \n\n  1   2  \n\nconst x = y;\n\nUse code.');
});

test('the fragment the reader inserts is the sanitised string, node for node', async () => {
  const cases = [
    '# T\n\n<img src=x onerror="alert(1)"> <a href="javascript:x">j</a>\n\n<svg onload="x"><a xlink:href="javascript:x">s</a></svg>',
    '<math><mtext><table><mglyph><style><img src=x onerror="x">',
    '<form><input autofocus></form><p id="toast" name="cookie">p</p><style>b{}</style>\n\n- [x] a\n\n| a |\n|---|\n| 1 |',
    '<noscript><p title="</noscript><img src=x onerror=x>"></noscript><template><img src=x onerror=x></template>',
    'x[^n] $a^2$ ==m== H~2~O\n\n[^n]: note\n\n```js\n</code></pre><img src=x onerror=x>\n```',
  ];
  const same = await page.evaluate(async (cases) => {
    const m = await import('/render/pipeline.js');
    return cases.map((md) => {
      const box = document.createElement('div');
      box.append(m.parseToFragment(md).fragment);
      return box.innerHTML === m.parseToHtml(md).html || box.innerHTML;
    });
  }, cases);
  assert.deepEqual(same, cases.map(() => true));
});
