import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { openMain, toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// In the page: select the `nth` occurrence of `needle` in the prose's text
// model and highlight it, answering the stored record and the marks' texts.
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
