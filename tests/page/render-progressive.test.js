import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, until } from './harness.mjs';
import { renderPage } from './render-helpers.mjs';
import { openMain, file, longDoc, shelfSettled, toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// Long enough to be made in slices with the reader's own settings.
const BIG = { sections: 40, paragraphs: 12 };
const bigDoc = (tag = '') => longDoc(BIG.sections, BIG.paragraphs, tag);

const whole = (page) => page.waitForFunction(() => {
  const prose = document.getElementById('prose');
  return prose && !prose.hidden && prose.childElementCount > 0 && prose.getAttribute('aria-busy') !== 'true';
});

test('a text made in slices gives the one-shot HTML, headings and notes, wherever it is cut', async () => {
  const { page } = await renderPage(env);
  const fixtures = [
    'Use [the guide][g] and [Other] and [#12].\n\n- a [g]\n- b\n\n[g]: https://example.org/g "Guide"\n[other]: /other\n[#12]: https://example.org/pull/12',
    'A[^b] B[^a] again[^b] missing[^zz].\n\n## Notes\n\n[^a]: Note *a* with $x$.\n[^b]: First\n  continued',
    '---\ntitle: A\n---\n# Title\n\nBody text\n\n## Same\n\n## Same',
    'Inline $a^2$ and\n\n$$\n\\int_0^1 x\\,dx\n$$\n\nafter \\(b\\) ==mark== H~2~O x^2^',
    '```mermaid\ngraph TD; A-->B\n```\n\ntext\n\n```js\nconst a = 1;\n```',
    '<div class="x">\n\nInside *markdown*\n\n</div>\n\n<b>bold\n\nstill bold?</b>\n\nplain',
    '| a | b |\n|---|:-:|\n| 1 | 2 |\n\n> [!NOTE]\n> callout\n\n1. one\n\n2. two\n\n- [x] done\n- [ ] open',
    'line one\nline two\n\n    code\n\n***\n\nSetext\n======\n\n<!-- comment -->\n\nend',
    'Ask [a] [q r] [c] [l]\n\n```\n[c]: /code\n```\n\npara\n[a]: /merged\n\n- [l]: /list\n\n> [q\n> r]: /quoted\n\n[a]: /a\n[c]: /c',
    // Lists long enough to be written a run of items at a time.
    'Intro\n\n- one [g]\n- two *em*\n  - nested a\n  - nested b\n- ## Inside\n- $x$ and `code`\n+ other list\n+ same other\nafter\n\n[g]: /g',
    '3. three\n\n4. four\n\n   more of four\n\n5. five\n\n- [x] done\n- [ ] open\n- [ ] later[^n]\n\n[^n]: note',
    '- a <b>opens\n- still bold\n- closes</b> here\n- plain\n- plain again',
    // Raw HTML as READMEs have it: a tag inside a comment, a paragraph
    // "closed" with <p>, a table never closed until a later table shuts it.
    '<p align="center">\nTitle\n<p>\n\n<!-- <Open> -->\n\npara\n\n<table>\n<!-- <Row> -->\n\n### Inside\n\ntext\n\n| a |\n|---|\n| 1 |\n\nafter\n\nlast',
    // Read as the browser tokenizes: a comment that ends at once, quotes
    // that are not around a value, and a script's text, which holds no tags.
    '<p><!---> <b>\n\nstill bold?\n\nand here?\n\n</b>\n\nplain\n\n<p>\n<i "t>x\n\nitalic?\n\nand here?\n\n</i>\n\n<p><script>if (a<b) {}</script><u>\n\nunder?\n\nand here?\n\n</u>\n\nend',
  ];
  const results = await page.evaluate(async (fixtures) => {
    const m = await import('/render/pipeline.js');
    return fixtures.map((md) => {
      const one = m.parseToHtml(md);
      const cuts = [1, 40].map((bytes) => {
        const parse = m.beginParse(md);
        const box = document.createElement('div');
        const headings = [];
        let slices = 0;
        let runs = 0;
        while (!parse.done) {
          const slice = parse.next(bytes);
          if (slice.into) {
            m.continueList(slice.into, slice.fragment);
            runs += 1;
          }
          box.append(slice.fragment);
          headings.push(...slice.headings);
          slices += 1;
        }
        return { html: box.innerHTML, headings, slices, runs };
      });
      return { one, cuts };
    });
  }, fixtures);
  results.forEach(({ one, cuts }, i) => {
    for (const cut of cuts) {
      assert.equal(cut.html, one.html, `fixture ${i}`);
      assert.deepEqual(cut.headings, one.headings, `fixture ${i} headings`);
    }
    assert.ok(cuts[0].slices > 1, `fixture ${i} is cut`);
  });
  // At a byte a slice, each list goes on after every item (items - 1 runs),
  // but where an element written in an item is still open.
  assert.deepEqual(results.slice(-5, -2).map(({ cuts }) => cuts[0].runs), [3 + 1, 2 + 2, 2]);
  await page.context().close();
});

test('slices written ahead in a worker join into the one-shot HTML, also when the worker fails on the way', async () => {
  const { page } = await renderPage(env);
  const md = [
    'Intro with [the guide][g] and a note[^n].',
    Array.from({ length: 40 }, (_, i) => `- item ${i} [g] *em*`).join('\n'),
    ...Array.from({ length: 12 }, (_, i) => `## Part ${i}\n\nText ${i} ${'words go on '.repeat(6)}`),
    '[g]: https://example.org/g\n\n[^n]: The note.',
  ].join('\n\n');
  const results = await page.evaluate(async (md) => {
    const m = await import('/render/pipeline.js');
    const { parseAhead } = await import('/render/parse-ahead.js');
    const { beginHtmlParse } = await import('/render/markdown.js');
    const RealWorker = window.Worker;
    // Answers `good` slices as the worker would, then fails: with an error
    // answered, an error event, or at its start.
    const failing = (good, how) => class {
      constructor() {
        if (how === 'start') throw new Error('no workers here');
        this.answered = 0;
      }
      postMessage(data) {
        if (typeof data.md === 'string') {
          this.parse = beginHtmlParse(data.md);
          for (const bytes of data.skip) this.parse.next(bytes);
          return;
        }
        if (this.parse.done) return;
        this.answered += 1;
        if (this.answered > good) {
          setTimeout(() => (how === 'event' ? this.onerror({ preventDefault() {} }) : this.onmessage({ data: { error: 'too deep' } })));
          return;
        }
        const part = this.parse.next(data.bytes);
        setTimeout(() => this.onmessage({ data: part }));
      }
      terminate() {}
    };
    // The worker itself, counting its answers.
    let answers = 0;
    const Counted = class extends RealWorker {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', () => { answers += 1; });
      }
    };
    const make = async (Worker) => {
      window.Worker = Worker;
      try {
        const parse = m.beginParse(md);
        const box = document.createElement('div');
        const add = (slice) => {
          if (slice.into) m.continueList(slice.into, slice.fragment);
          box.append(slice.fragment);
        };
        add(parse.next(200));
        const rest = parseAhead(parse);
        rest.ask(300);
        rest.ask(300);
        let slices = 1;
        while (!rest.done) {
          await new Promise((ready) => rest.whenReady(ready));
          add(rest.next());
          slices += 1;
          if (!rest.done) rest.ask(300);
        }
        return { html: box.innerHTML, slices, answers };
      } finally {
        window.Worker = RealWorker;
      }
    };
    return {
      one: m.parseToHtml(md).html,
      made: [await make(Counted), await make(failing(3, 'answer')), await make(failing(2, 'event')), await make(failing(0, 'start'))],
    };
  }, md);
  for (const [i, made] of results.made.entries()) {
    assert.equal(made.html, results.one, `case ${i}`);
    assert.ok(made.slices > 5, `case ${i} is cut: ${made.slices}`);
  }
  assert.equal(results.made[0].answers, results.made[0].slices - 1, 'every slice after the first came from the worker');
  await page.context().close();
});

// Paragraphs enough to cut a text into many slices, between a first
// paragraph that links by label and the definitions at the end.
const filler = Array.from({ length: 40 }, (_, i) => `Filler ${i} ${'words go on '.repeat(8)}`).join('\n\n');
const laterDefinitions = {
  // Each one is a definition: after a blank line, after a heading, and the
  // one in fenced code is not. A note's line is the note extension's.
  found: `See [the guide][g], [Other], [c] and a note[^n].\n\n${filler}\n\n\`\`\`\n[c]: /in-code\n\`\`\`\n\n[g]: https://example.org/g "Guide"\n[other]: </other page>\n\n## Links\n[c]: /c\n\n[^n]: https://example.org/n`,
  // The line scan misses a definition in a list, and takes a line in an
  // HTML block for one.
  inList: `Ask [l].\n\n${filler}\n\n- [l]: /list`,
  inHtml: `Ask [h].\n\n${filler}\n\n<pre>\n\n[h]: /html\n\n</pre>`,
};

test('the first slice takes the definitions further on without reading the whole text, and a wrong guess is told', async () => {
  const { page } = await renderPage(env);
  const results = await page.evaluate(async ([fixtures, filler]) => {
    const m = await import('/render/pipeline.js');
    // Whether the block pass has read a text to its end.
    const { Lexer } = globalThis.marked;
    const blockTokens = Lexer.prototype.blockTokens;
    let readWhole = false;
    Lexer.prototype.blockTokens = function (src, tokens, ...more) {
      const out = blockTokens.call(this, src, tokens, ...more);
      if (tokens === this.tokens) readWhole = true;
      return out;
    };
    const out = {};
    for (const [name, md] of Object.entries(fixtures)) {
      const one = m.parseToHtml(md).html;
      readWhole = false;
      const parse = m.beginParse(md, { guess: true });
      const box = document.createElement('div');
      const first = parse.next(200);
      const firstReadWhole = readWhole;
      box.append(first.fragment);
      const told = [];
      for (let i = 1; !parse.done; i += 1) {
        const slice = parse.next(200);
        if (slice.wrongGuess) told.push(i);
        if (slice.into) m.continueList(slice.into, slice.fragment);
        box.append(slice.fragment);
      }
      // A first slice that guesses, then reads on to the end of the text
      // (the size asked ends where its last blocks begin), checks its
      // guesses itself, and ends as the one-shot HTML with nothing told.
      const once = m.beginParse(md, { guess: true });
      const allBox = document.createElement('div');
      let wholeTold = false;
      for (let bytes = md.indexOf(filler) + filler.length + 2; !once.done; bytes = 1e6) {
        const slice = once.next(bytes);
        wholeTold ||= slice.wrongGuess;
        if (slice.into) m.continueList(slice.into, slice.fragment);
        allBox.append(slice.fragment);
      }
      out[name] = { firstReadWhole, told, same: box.innerHTML === one, firstWrong: first.wrongGuess, whole: !wholeTold && allBox.innerHTML === one };
    }
    Lexer.prototype.blockTokens = blockTokens;
    return out;
  }, [laterDefinitions, filler]);
  for (const [name, result] of Object.entries(results)) {
    assert.equal(result.firstReadWhole, false, `${name}: the first slice waited for the whole text`);
    assert.equal(result.firstWrong, false, name);
  }
  assert.deepEqual(results.found, { firstReadWhole: false, told: [], same: true, firstWrong: false, whole: true });
  for (const name of ['inList', 'inHtml']) {
    assert.equal(results[name].told.length, 1, `${name}: told once`);
    assert.equal(results[name].same, false, name);
    assert.equal(results[name].whole, true, `${name}: checked within its first slice`);
  }
  await page.context().close();
});

test('a long document whose definitions come at its end shows its first links at once, and ends as the page made at once', async () => {
  const { page, errors } = await openMain(env);
  const pages = await page.evaluate(async (fixtures) => {
    const { render, making } = await import('/reader/reader.js');
    const prose = document.getElementById('prose');
    const out = {};
    for (const [name, md] of Object.entries(fixtures)) {
      const long = `${md.replace(/\n\n/, `\n\n${'More words '.repeat(9000)}\n\n`)}`;
      making.from = Infinity;
      await render(long, 'refs.md');
      const once = prose.innerHTML;
      making.from = 96000;
      const shown = render(long, 'refs.md');
      const firstLinks = [...prose.querySelectorAll('p:first-child a')].map((a) => a.getAttribute('href'));
      const busy = prose.getAttribute('aria-busy');
      await shown;
      out[name] = { firstLinks, busy, same: prose.innerHTML === once, links: [...prose.querySelectorAll('p:first-child a')].map((a) => a.getAttribute('href')) };
    }
    return out;
  }, laterDefinitions);
  assert.deepEqual(pages.found.firstLinks, ['https://example.org/g', '/other%20page', '/c', '#fn-n']);
  for (const [name, made] of Object.entries(pages)) {
    assert.equal(made.busy, 'true', `${name} made in slices`);
    assert.equal(made.same, true, name);
  }
  assert.deepEqual(pages.inList.links, ['/list']);
  assert.deepEqual(pages.inHtml.links, []);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('a long document shows its first screen at once and ends whole, outline and all', async () => {
  const { page, errors } = await openMain(env);
  const md = `${bigDoc()}\n\nLast[^n] words.\n\n[^n]: The note.`;
  const first = await page.evaluate((md) => import('/reader/reader.js').then(({ render }) => {
    const shown = render(md, 'big.md');
    const prose = document.getElementById('prose');
    return { promise: typeof shown?.then === 'function', busy: prose.getAttribute('aria-busy'), blocks: prose.childElementCount };
  }), md);
  assert.equal(first.promise, true);
  assert.equal(first.busy, 'true');
  assert.ok(first.blocks > 0 && first.blocks < BIG.sections * (BIG.paragraphs + 1), `first screen only: ${first.blocks}`);
  await whole(page);
  const done = await page.evaluate(() => {
    const prose = document.getElementById('prose');
    const blocks = [...prose.children];
    return {
      blocks: blocks.filter((el) => el.classList.contains('block')).length,
      outline: document.querySelectorAll('#tocList a').length,
      last: blocks.at(-1).tagName + (blocks.at(-1).className),
      note: prose.querySelector('section.footnotes li')?.textContent.trim(),
      making: document.getElementById('readProgress').classList.contains('making'),
      ids: new Set([...prose.querySelectorAll('h2')].map((h) => h.id)).size,
    };
  });
  assert.equal(done.outline, BIG.sections);
  assert.equal(done.ids, BIG.sections);
  assert.equal(done.blocks, BIG.sections * (BIG.paragraphs + 1) + 1);
  assert.match(done.note, /^The note\./);
  assert.equal(done.making, false);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('a reading position deep in a long document is restored on its block', async () => {
  const path = '/d/big.md';
  const block = 33 * (BIG.paragraphs + 1) + 5;
  const snippet = `Paragraph 34.5 ${'words flow on and on '.repeat(2)}`.slice(0, 40);
  const positions = { [path]: { block, snippet, offset: 0, heading: 'Section 34', ratio: 0.8, at: Date.now() } };
  const { page, errors } = await openMain(env, {
    storage: { 'quorvale.positions': JSON.stringify(positions) },
    answers: { take_pending_files: { files: [file(path, bigDoc())], errors: [] } },
  });
  await whole(page);
  await shelfSettled(page);
  const top = await until(page, () => import('/docs/positions.js')
    .then((m) => m.captureAnchor()?.snippet ?? null)
    .then((s) => (s && s.startsWith('Paragraph 34.5') ? s : null)));
  assert.match(top, /^Paragraph 34\.5 /);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('a live refresh while a long document is made shows only the newer text', async () => {
  const path = '/d/live-big.md';
  const { page, errors } = await openMain(env, {
    answers: { take_pending_files: { files: [file(path, 'short start')], errors: [] } },
  });
  await page.waitForFunction(() => document.getElementById('prose').textContent.includes('short start'));
  const busy = await page.evaluate(async ([older, newer]) => {
    const { docs } = await import('/docs/state.js');
    const { renderDoc } = await import('/docs/docs.js');
    const { applyExternalContent } = await import('/docs/live.js');
    const doc = [...docs.values()].find((d) => d.path === '/d/live-big.md');
    renderDoc(older, doc.name);
    const midway = document.getElementById('prose').getAttribute('aria-busy');
    applyExternalContent(doc, newer);
    return midway;
  }, [bigDoc(' old'), bigDoc(' new')]);
  assert.equal(busy, 'true', 'the refresh came while the older text was being made');
  await whole(page);
  await page.waitForFunction(() => window.__lastToast);
  const seen = await page.evaluate(() => {
    const text = document.getElementById('prose').textContent;
    return { old: text.includes(' old'), fresh: (text.match(/Paragraph \d+\.\d+ new/g) || []).length,
      outline: [...document.querySelectorAll('#tocList a')].map((a) => a.textContent) };
  });
  assert.equal(seen.old, false);
  assert.equal(seen.fresh, BIG.sections * BIG.paragraphs);
  assert.equal(seen.outline.length, BIG.sections);
  assert.ok(seen.outline.every((name) => name.endsWith(' new')));
  assert.equal(await toastText(page), 'File updated');
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('an outline jump made while the rest is being made stays on its heading', async () => {
  const { page, errors } = await openMain(env, { reducedMotion: 'reduce' });
  const jumped = await page.evaluate((md) => import('/reader/reader.js').then(({ render }) => {
    render(md, 'big.md');
    const link = [...document.querySelectorAll('#tocList a')].find((a) => a.textContent === 'Section 5');
    link.click();
    return document.getElementById('prose').getAttribute('aria-busy');
  }), bigDoc());
  assert.equal(jumped, 'true', 'the jump came while the text was being made');
  await whole(page);
  const gap = await page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const heading = [...document.querySelectorAll('#prose h2')].find((h) => h.textContent === 'Section 5');
    const margin = parseFloat(getComputedStyle(heading).scrollMarginTop) || 0;
    return heading.getBoundingClientRect().top - wrap.getBoundingClientRect().top - margin;
  });
  assert.ok(Math.abs(gap) < 2, `heading ${gap}px from the top`);
  assert.deepEqual(errors, []);
  await page.context().close();
});

// Every kind of block the enhancement marks, repeated past the slicing size.
function markedDoc(prompts) {
  const parts = [];
  for (let i = 1; parts.join('\n\n').length < 130000; i += 1) {
    parts.push(
      `## Section ${i}`,
      `Text with \`code ${i}\` and a [link](https://example.org/${i}) ${'words go on '.repeat(8)}`,
      prompts && i % 5 === 0 ? '### Prompt\n\nA cinematic composition with soft lighting and film texture, camera at eye level.' : `### Part ${i}`,
      `> [!NOTE]\n> Callout ${i}`,
      '```js\nconst a = 1;\nconst b = "two";\n```',
      '| time | what |\n|---|---|\n| 1s | x |',
      `中文段落${i}，中文段落，中文段落。`,
      '<blockquote><p class="block">nested</p></blockquote>',
    );
    if (i % 9 === 0) parts.push(`# Part ${i}`);
    // Scene headings, which the screenplay marks find as the slices are made.
    if (i % 7 === 0) parts.push(`## INT. ROOM ${i} - DAY`, `**ANNA**\n(quietly)\nLine ${i}.`, `She waits ${i}.`);
    // Lists longer than a slice, Latin in their first third and Chinese
    // after: one starts in the first slice, one further on.
    if (i === 22 || i === 150) parts.push(Array.from({ length: 1500 }, (_, n) => (n < 500 ? `- item ${n} [link](https://example.org/${n})` : `- 中文条目${n}，中文条目中文条目。`)).join('\n'));
  }
  return parts.join('\n\n');
}

test('a long document made in slices ends as the same page as one made at once', async () => {
  const { page, errors } = await openMain(env);
  // Slices that join the document one by one, and all held to the end: a
  // long list goes on in the document or in what is held.
  for (const [prompts, joinRatio] of [[false, 0], [true, Infinity]]) {
    const pages = await page.evaluate(async ([md, joinRatio]) => {
      const { render, making } = await import('/reader/reader.js');
      const { codeColoured } = await import('/render/code.js');
      const made = async (from) => {
        making.from = from;
        await render(md, 'marks.md');
        await codeColoured();
        const prose = document.getElementById('prose');
        const lists = [...prose.querySelectorAll(':scope > ul')].filter((ul) => ul.children.length === 1500);
        return { html: prose.innerHTML, long: prose.dataset.long, slices: making.stats?.slices ?? 0, lists: lists.map((ul) => ul.className) };
      };
      const once = await made(Infinity);
      making.stats = null;
      // Slices of the least size, so that the lists are cut.
      const kept = { joinRatio: making.joinRatio, sliceMs: making.sliceMs };
      Object.assign(making, { joinRatio, sliceMs: 0.001 });
      const sliced = await made(96000);
      Object.assign(making, kept);
      return { once, sliced, joins: making.stats.joins };
    }, [markedDoc(prompts), joinRatio]);
    assert.ok(pages.sliced.slices > 1, 'made in slices');
    assert.equal(pages.joins > 1, joinRatio === 0, `joins: ${pages.joins}`);
    assert.equal(pages.sliced.long, pages.once.long);
    assert.ok(pages.once.html.includes('ink-cjk') && pages.once.html.includes('academic-indent') && pages.once.html.includes('sp-scene'));
    assert.equal(pages.once.html.includes('<div class="copy-block block'), prompts);
    assert.deepEqual(pages.sliced.lists.map((name) => name.includes('ink-cjk')), [true, true], 'each long list whole, classed by all its items');
    // The screenplay marks come after the per-slice marks of a block made in
    // slices, before them at once: the same classes, in another order.
    const classSets = (html) => html.replace(/ class="([^"]*)"/g, (_, names) => ` class="${names.split(' ').sort().join(' ')}"`);
    assert.equal(classSets(pages.sliced.html), classSets(pages.once.html), `prompts: ${prompts}`);
  }
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('slices held back follow one another with no frame between them; a join, or a long run of them, waits for the next frame', async () => {
  const { page, errors } = await openMain(env);
  await page.evaluate(async () => {
    const { making } = await import('/reader/reader.js');
    // Frames come only when the test lets the waiting ones through.
    const asked = [];
    const { joinRatio, sliceMs, chainMs } = making;
    window.__frames = { real: window.requestAnimationFrame, kept: { joinRatio, sliceMs, chainMs } };
    window.requestAnimationFrame = (fn) => asked.push(fn);
    window.__frame = () => { for (const fn of asked.splice(0)) fn(performance.now()); };
    // The latest worker, counting the slices it has written.
    const RealWorker = window.Worker;
    window.Worker = class extends RealWorker {
      constructor(...args) {
        super(...args);
        window.__worker = this;
        this.written = 0;
        this.addEventListener('message', () => { this.written += 1; });
      }
    };
  });
  // One frame, after the first screen; then none.
  const start = (settings) => page.evaluate(async ([md, settings]) => {
    const { render, making } = await import('/reader/reader.js');
    Object.assign(making, { sliceMs: 0.001 }, settings);
    window.__whole = false;
    render(md, 'held.md').then((whole) => { if (whole) window.__whole = true; });
    window.__frame();
  }, [markedDoc(false), settings]);
  const stats = () => page.evaluate(() => import('/reader/reader.js').then(({ making }) => ({ ...making.stats, whole: window.__whole })));

  await start({ joinRatio: Infinity, chainMs: Infinity });
  await page.waitForFunction(() => window.__whole);
  const held = await stats();
  assert.ok(held.slices > 5, `slices: ${held.slices}`);
  assert.equal(held.joins, 1);

  for (const settings of [{ joinRatio: 0, chainMs: Infinity }, { joinRatio: Infinity, chainMs: 0 }]) {
    await start(settings);
    await until(page, () => import('/reader/reader.js').then(({ making }) => making.stats?.slices === 1));
    // The next slice is written: a making that went on without a frame would
    // take it as it comes, or in a task queued before this one.
    await until(page, () => window.__worker.written >= 2);
    await page.evaluate(() => new Promise((taken) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => taken();
      channel.port2.postMessage(0);
    }));
    const waiting = await stats();
    assert.equal(waiting.slices, 1, JSON.stringify(settings));
    assert.equal(waiting.whole, false);
  }

  await page.evaluate(async () => {
    const { making } = await import('/reader/reader.js');
    window.requestAnimationFrame = window.__frames.real;
    Object.assign(making, window.__frames.kept);
    window.__frame();
  });
  await page.waitForFunction(() => window.__whole);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('End pressed while a long document is made ends at its real end, also when the end grows shorter; scrolled away from, the view stays', async () => {
  const { page, errors } = await openMain(env);
  // Held, scrolled away from, and held while the end grows shorter (as when a
  // drawing replaces its longer code), which pulls the view up with it.
  for (const how of ['held', 'away', 'shorter']) {
    const away = how === 'away';
    await page.evaluate(async (md) => {
      const { render, making } = await import('/reader/reader.js');
      window.__kept = { sliceMs: making.sliceMs, joinRatio: making.joinRatio };
      // A slice a frame, so that the making spans many frames.
      Object.assign(making, { sliceMs: 0.001, joinRatio: 0 });
      window.__made = false;
      window.__endWhileMaking = null;
      window.addEventListener('keydown', (event) => {
        if (event.key === 'End') window.__endWhileMaking = document.getElementById('prose').getAttribute('aria-busy') === 'true';
      }, { once: true });
      render(md, 'end.md').then(() => { window.__made = true; });
      const wrap = document.getElementById('readerWrap');
      wrap.tabIndex = -1;
      wrap.focus({ preventScroll: true });
    }, markedDoc(false));
    await page.waitForFunction(() => document.getElementById('prose').childElementCount > 0);
    await page.keyboard.press('End');
    if (how !== 'held') {
      await page.waitForFunction(() => window.__made || document.getElementById('readerWrap').scrollTop > 0);
      await page.evaluate((away) => {
        const wrap = document.getElementById('readerWrap');
        if (away) {
          wrap.scrollTop = 0;
          return;
        }
        // The end grows shorter until the view is pulled up with it.
        wrap.scrollTop = wrap.scrollHeight;
        const before = wrap.scrollTop;
        for (let el = document.getElementById('prose').lastElementChild; el && wrap.scrollTop >= before; el = el.previousElementSibling) {
          el.style.cssText = 'height: 0; overflow: hidden; margin: 0';
        }
      }, away);
    }
    await page.waitForFunction(() => window.__made);
    // Still for three frames after the making.
    const view = await page.evaluate(async () => {
      const wrap = document.getElementById('readerWrap');
      let still = 0;
      let last = -1;
      while (still < 3) {
        await new Promise((r) => requestAnimationFrame(r));
        still = wrap.scrollTop === last ? still + 1 : 0;
        last = wrap.scrollTop;
      }
      const { making } = await import('/reader/reader.js');
      Object.assign(making, window.__kept);
      return { top: wrap.scrollTop, max: wrap.scrollHeight - wrap.clientHeight, whileMaking: window.__endWhileMaking };
    });
    assert.equal(view.whileMaking, true, 'End came while the text was made');
    if (away) assert.equal(view.top, 0);
    else assert.ok(view.max > 0 && view.top >= view.max - 2, JSON.stringify(view));
  }
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('a paragraph too long to typeset is shown as it stands, in pieces under a note; the blocks around it are typeset', async () => {
  const { page, errors } = await openMain(env);
  const result = await page.evaluate(async () => {
    const { render, making } = await import('/reader/reader.js');
    const { longText } = await import('/render/pipeline.js');
    longText.limit = 4000;
    longText.piece = 1000;
    making.from = 2000;
    // Markup, a hostile tag, a link and a surrogate pair, none of which may act.
    const unit = '**bold** <img src=x onerror="window.__hit=1"> [a](javascript:alert(1)) 𝒳 ';
    const long = unit.repeat(80).trim();
    const under = 'short **kept**';
    await render(`# Before\n\n${long}\n\n${under}\n\n${'w'.repeat(4100)}`, 'long.md');
    const prose = document.getElementById('prose');
    // Each note and the pieces after it: one paragraph.
    const runs = [];
    for (const el of prose.querySelectorAll('p')) {
      if (el.classList.contains('long-text-note')) runs.push({ note: el.textContent, pieces: [] });
      else if (el.classList.contains('long-text')) runs.at(-1).pieces.push(el.textContent);
    }
    return {
      heading: prose.querySelector('h1')?.textContent,
      notes: runs.map((r) => r.note),
      whole: runs.map((r) => r.pieces.join('')).map((text, i) => text === [long, 'w'.repeat(4100)][i]),
      sizes: runs.flatMap((r) => r.pieces.map((p) => p.length)),
      acted: prose.querySelectorAll('p.long-text *').length + (window.__hit || 0),
      under: prose.querySelector('p:not(.long-text) strong')?.textContent,
    };
  });
  assert.equal(result.heading, 'Before');
  assert.deepEqual(result.notes, Array(2).fill('This paragraph is too long to typeset: its text is shown as it stands.'));
  assert.deepEqual(result.whole, [true, true], 'the whole text in order, also one without white space');
  assert.ok(result.sizes.every((n) => n <= 1000) && result.sizes.length > 10, JSON.stringify(result.sizes));
  assert.equal(result.acted, 0, 'nothing in it is markup');
  assert.equal(result.under, 'kept');
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('a text nested too deeply to parse shows the message without parsing; one as long but flat is made', async () => {
  const { page, errors } = await openMain(env);
  const result = await page.evaluate(async () => {
    const { render, making } = await import('/reader/reader.js');
    const { nesting } = await import('/render/pipeline.js');
    nesting.budget = 200000;
    making.from = 2000;
    const shown = async (md) => {
      await render(md, 'n.md');
      const prose = document.getElementById('prose');
      return { fail: prose.querySelector('.render-fail')?.textContent ?? null, items: prose.querySelectorAll('li').length };
    };
    const stairs = (levels) => Array.from({ length: levels }, (_, d) => `${'  '.repeat(d)}- level ${d}`).join('\n');
    const quotes = (levels) => Array.from({ length: levels }, (_, d) => `${'> '.repeat(d + 1)}line ${d}`).join('\n');
    const flat = Array.from({ length: 3000 }, (_, i) => `- item ${i}`).join('\n');
    return [await shown(stairs(500)), await shown(quotes(500)), await shown(flat), await shown(stairs(40))];
  });
  const message = 'This document could not be displayed. It may be nested too deeply or be too complex.';
  assert.deepEqual(result, [{ fail: message, items: 0 }, { fail: message, items: 0 }, { fail: null, items: 3000 }, { fail: null, items: 40 }]);
  assert.deepEqual(errors, []);
  await page.context().close();
});

// Raw HTML is read once: a tag that never closes is not searched for its end
// again from every "<" inside it (that took minutes on a block this size).
test('a long run of raw tags that never close is cut and made like the one-shot page', { timeout: 60000 }, async () => {
  const { page } = await renderPage(env);
  const result = await page.evaluate(async () => {
    const m = await import('/render/pipeline.js');
    const md = `intro\n\n<div>\n${'<a x '.repeat(150000)}\n\nafter\n\nlast`;
    const one = m.parseToHtml(md);
    const parse = m.beginParse(md);
    const box = document.createElement('div');
    while (!parse.done) box.append(parse.next(1).fragment);
    return { same: box.innerHTML === one.html, last: one.html.includes('<p>last</p>') };
  });
  assert.deepEqual(result, { same: true, last: true });
  await page.context().close();
});
