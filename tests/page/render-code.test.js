import { test, before, after, readClipboard } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { renderPage, render } from './render-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const EN = { storage: { 'quorvale.lang': 'en' } };
const CLIP = { ...EN, permissions: ['clipboard-read', 'clipboard-write'] };
const readText = (page) => readClipboard(page);
const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);

const lines = (n) => Array.from({ length: n }, (_, i) => `x${i}`).join('\n');

test('code blocks: label, dot, gutter limits and colouring', async () => {
  const { page } = await renderPage(env);
  const md = ['```\nplain\n```', '```JS\nconst a = 1;\nfoo(a)\n```', '```py\n# hi "x"\ns = "a # b"\nprint (s)\n```',
    '```c\n#include <x>\nstruct Point p; /* c */ Foo bar;\n```', '```html\n<!-- c --><a href="x">t</a>\n```',
    `\`\`\`text\n${lines(5000)}\n\`\`\``, `\`\`\`text\n${lines(5001)}\n\`\`\``].join('\n\n');
  const r = await render(page, md, (root) => [...root.querySelectorAll('pre.copy-block')].map((pre) => ({
    label: pre.querySelector(':scope > .code-language').textContent,
    dot: pre.querySelector(':scope > .code-language').dataset.lang ?? null,
    gutter: pre.querySelector(':scope > .code-lines')?.textContent.split('\n').length ?? 0,
    width: pre.style.getPropertyValue('--gutter'),
    first: pre.firstElementChild.tagName,
    tokens: [...pre.querySelectorAll('code > span')].map((s) => `${s.className.slice(3)}:${s.textContent}`),
    same: pre.querySelector('code').textContent,
  })));
  assert.deepEqual(r.map((b) => [b.label, b.dot, b.gutter]), [['text', null, 0], ['js', 'js', 2], ['py', 'py', 3], ['c', 'c', 2],
    ['html', 'html', 0], ['text', null, 5000], ['text', null, 0]]);
  assert.equal(r[5].width, '4ch');
  assert.ok(r.every((b) => b.first === 'BUTTON'));
  assert.deepEqual(r[0].tokens, []);
  assert.deepEqual(r[1].tokens, ['keyword:const', 'number:1', 'function:foo']);
  assert.deepEqual(r[2].tokens, ['comment:# hi "x"', 'string:"a # b"', 'function:print']);
  assert.deepEqual(r[3].tokens, ['keyword:#include', 'keyword:struct', 'type:Point', 'comment:/* c */', 'type:Foo']);
  assert.deepEqual(r[4].tokens, ['comment:<!-- c -->', 'tag:<a', 'attr:href', 'string:"x"', 'tag:</a']);
  assert.equal(r[2].same, '# hi "x"\ns = "a # b"\nprint (s)');
});

test('long documents colour their code after first paint, the source unchanged', async () => {
  const { page } = await renderPage(env);
  const block = `\`\`\`js\n${'const value = compute(1, "two"); // note\n'.repeat(400)}\`\`\``;
  const md = Array.from({ length: 8 }, () => block).join('\n\n');
  const atOnce = await render(page, md, (root) => root.querySelectorAll('pre code span').length);
  const later = await page.evaluate(async () => {
    const { codeColoured } = await import('/render/code.js');
    await codeColoured();
    const codes = [...document.querySelectorAll('#prose pre code')];
    return { coloured: codes.filter((c) => c.querySelector('.hl-keyword')).length, text: codes[7].textContent.length };
  });
  assert.ok(atOnce < 400 * 4 * 8, 'not all coloured before the first paint');
  assert.deepEqual(later, { coloured: 8, text: 'const value = compute(1, "two"); // note\n'.length * 400 - 1 });
});

// The copied looks last a moment; with the page's time paused they stay
// until read, however long the clipboard's round trip takes.
test('copying a code block puts its exact source on the clipboard', async () => {
  const { page } = await renderPage(env, { ...CLIP, pausedClock: true });
  const source = '  indented\n\n\tTabbed <b>&amp;</b>\nlast';
  await render(page, `\`\`\`py\n${source}\n\`\`\``, () => 0);
  await page.click('#prose pre .code-copy');
  assert.equal(await readText(page), source);
  const state = await page.evaluate(() => {
    const b = document.querySelector('#prose pre .code-copy');
    return [b.classList.contains('ok'), b.parentElement.classList.contains('copied'), b.getAttribute('aria-label')];
  });
  assert.deepEqual(state, [true, true, 'Copied']);
  assert.equal(await toastText(page), 'Copied');
});

test('prompt copy blocks: explicit headings, creative documents, skipped notes and stops', async () => {
  const { page } = await renderPage(env, CLIP);
  const long3 = 'A cinematic portrait with soft lighting and a fine film texture across the whole frame.';
  const long2 = 'A cinematic portrait with soft lighting and nothing else that matters at all here.';
  const md = `# My prompts\n\n## Prompt：\n\n上传：a.png\n\nFirst line  \nsecond line\n\n> quoted\n\n- item\n\nNote: stop here\n\nafter\n\n`
    + `## Scene\n\n- 参考图1\n\n${long3}\n\n${long2}\n\n## Keywords / 关键词\n\nred, blue\n\n\`\`\`\ncode\n\`\`\`\n\n### Usage\n\nshort`;
  const boxes = await render(page, md, (root) => [...root.querySelectorAll(':scope > div.copy-block')].map((box) => ({
    first: box.firstElementChild.className, label: box.querySelector('.block-label').dataset.i18n,
    kids: [...box.children].slice(2).map((el) => el.tagName), block: box.classList.contains('block'),
    nested: box.querySelectorAll('.block').length })));
  assert.deepEqual(boxes, [
    { first: 'block-copy', label: 'promptLabel', kids: ['P', 'BLOCKQUOTE', 'UL'], block: true, nested: 0 },
    { first: 'block-copy', label: 'promptLabel', kids: ['P'], block: true, nested: 0 },
    { first: 'block-copy', label: 'keywordLabel', kids: ['P'], block: true, nested: 0 },
  ]);
  const outside = await page.evaluate(() => [...document.querySelectorAll('#prose > ul, #prose > p')].map((el) => el.textContent.trim().slice(0, 8)));
  assert.ok(outside.includes('参考图1') && outside.includes('上传：a.png') && outside.includes('Note: st'));
  await page.click('#prose > div.copy-block .block-copy');
  assert.equal(await readText(page), 'First line\nsecond line\n\nquoted\n\nitem');
  assert.equal(await toastText(page), 'Copied prompt');
});

test('prompt tests: headings and paragraphs', async () => {
  const { page } = await renderPage(env);
  const r = await page.evaluate(async () => {
    const { isExactPromptHeading: h, isPromptParagraph: p } = await import('/render/code.js');
    return {
      yes: ['Prompt', 'image prompts :', 'VEO', 'Keywords / 关键词', '英文提示词：', '关键词', 'Chinese Banana'].map(h),
      no: ['Prompt ideas', 'My prompt', 'Keywords list', '提示'].map(h),
      para: [p('Note: x', true), p('short', true), p('short', false), p('x'.repeat(60), false),
        p(`${'x'.repeat(40)} camera lighting texture`, false), p(`${'x'.repeat(40)} camera lighting`, false)],
    };
  });
  assert.ok(r.yes.every(Boolean), JSON.stringify(r.yes));
  assert.ok(!r.no.some(Boolean), JSON.stringify(r.no));
  assert.deepEqual(r.para, [false, true, false, false, true, false]);
});

test('inline code copies on click, not while selecting, never inside links or code blocks', async () => {
  const { page } = await renderPage(env, { ...CLIP, pausedClock: true });
  await render(page, 'Use `npm install quorvale` or [`linked`](https://example.com).\n\n```\nblock\n```', () => 0);
  await page.evaluate(() => navigator.clipboard.writeText('before'));
  await page.click('#prose p > code');
  assert.equal(await readText(page), 'npm install quorvale');
  assert.match(await toastText(page), /· npm install quorvale$/);
  assert.ok(await page.evaluate(() => document.querySelector('#prose p > code').classList.contains('just-copied')));
  await page.evaluate(() => navigator.clipboard.writeText('before'));
  await page.evaluate(() => {
    const code = document.querySelector('#prose p > code');
    getSelection().setBaseAndExtent(code.firstChild, 0, code.firstChild, 3);
    code.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
  await page.evaluate(() => getSelection().removeAllRanges());
  await page.evaluate(() => window.open = () => null);
  await page.click('#prose a code');
  await page.click('#prose pre code');
  assert.equal(await readText(page), 'before');
});

test('the copy menu copies Markdown source and rich text with a plain alternative', async () => {
  const { page } = await renderPage(env, CLIP);
  const md = '---\nt: 1\n---\n# Title\n\n**Bold** [link](https://example.com)\n\n```js\nx()\n```';
  await render(page, md, () => 0);
  await page.evaluate(async (md) => {
    const { app } = await import('/core/state.js');
    app.raw = md;
    document.getElementById('btnCopyMain').disabled = false;
  }, md);
  await page.click('#btnCopyMain');
  assert.ok(await page.evaluate(() => document.getElementById('copyMenu').classList.contains('open')));
  await page.click('[data-copy-mode="md"]');
  assert.equal(await readText(page), md);
  assert.equal(await toastText(page), 'Copied as Markdown');
  assert.ok(!(await page.evaluate(() => document.getElementById('copyMenu').classList.contains('open'))));
  await page.click('#btnCopyMain');
  await page.click('[data-copy-mode="html"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Copied as rich text');
  const items = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    return { types: item.types, html: await (await item.getType('text/html')).text(), plain: await (await item.getType('text/plain')).text() };
  });
  assert.ok(items.types.includes('text/html') && items.types.includes('text/plain'));
  assert.match(items.html, /<strong>Bold<\/strong>/);
  assert.doesNotMatch(items.html, /<button|code-language|code-lines/);
  assert.match(items.plain, /Title\n\nBold link\n\nx\(\)$/);
});

test('a refused clipboard shows the clipboard failure toast', async () => {
  const { page } = await renderPage(env, EN);
  await render(page, '```\nx\n```', () => 0);
  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); });
  await page.click('#prose pre .code-copy');
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
  assert.equal(await toastText(page), 'Clipboard unavailable');
});
