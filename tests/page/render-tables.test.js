// Every table, whether the Markdown library or the document's own HTML wrote
// it, sits in its frame: long cells wrap and the reading column never scrolls
// sideways, in a narrow window as in a wide one.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setup, openPage } from './harness.mjs';

const FIXTURE = readFileSync(new URL('./fixtures/tables.md', import.meta.url), 'utf8');

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

function measure(page) {
  return page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const prose = document.getElementById('prose').getBoundingClientRect();
    const cell = (text) => [...document.querySelectorAll('#prose td')].find((td) => td.textContent.startsWith(text));
    const wraps = (td) => td.getBoundingClientRect().height > 2.5 * parseFloat(getComputedStyle(td).lineHeight);
    const fits = (td) => { const f = td.closest('.table-scroll'); return f.scrollWidth <= f.clientWidth; };
    const frames = [...document.querySelectorAll('#prose table')].map((table) => {
      const frame = table.parentElement;
      const box = frame.getBoundingClientRect();
      return { framed: frame.classList.contains('table-scroll'), inside: box.left >= prose.left - 0.5 && box.right <= prose.right + 0.5 };
    });
    const long = ['The character encoding', 'Emitted after a process', 'inside a list', 'a cell of ordinary prose'].map(cell);
    return {
      frames,
      sideways: wrap.scrollWidth - wrap.clientWidth,
      pageSideways: document.scrollingElement.scrollWidth - innerWidth,
      longCells: long.map((td) => (td ? { wraps: wraps(td), fits: fits(td) } : null)),
    };
  });
}

test('HTML and Markdown tables stay framed inside the reading column at any width', async () => {
  for (const viewport of [{ width: 480, height: 800 }, { width: 1440, height: 900 }]) {
    const { page, errors } = await openPage(env, { viewport, storage: { 'quorvale.welcomed': '1' } });
    await page.waitForFunction(() => document.documentElement.dataset.shell);
    await page.evaluate((md) => import('/reader/reader.js').then((m) => m.render(md, 'tables.md')), FIXTURE);
    const seen = await measure(page);
    const at = `at ${viewport.width} px`;
    assert.equal(seen.frames.length, 5, at);
    assert.deepEqual(seen.frames, seen.frames.map(() => ({ framed: true, inside: true })), at);
    assert.equal(seen.sideways, 0, `the reading column scrolls sideways ${at}`);
    assert.ok(seen.pageSideways <= 0, at);
    assert.deepEqual(seen.longCells, seen.longCells.map(() => ({ wraps: true, fits: true })), at);
    assert.deepEqual(errors, []);
    await page.context().close();
  }
});

test('a frame is added only where none is: no frame inside a frame', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.welcomed': '1' } });
  await page.waitForFunction(() => document.documentElement.dataset.shell);
  const shape = await page.evaluate(() => import('/render/pipeline.js').then((m) => {
    const { html } = m.parseToHtml('| a |\n|---|\n| 1 |\n\n<div class="table-scroll"><table><tr><td>x</td></tr></table></div>\n\n<table><tr><td><table><tr><td>inner</td></tr></table></td></tr></table>\n');
    const box = document.createElement('div');
    box.innerHTML = html;
    return [...box.querySelectorAll('table')].map((t) => `${t.parentElement.className}<${t.parentElement.parentElement.tagName}`);
  }));
  assert.deepEqual(shape, ['table-scroll<DIV', 'table-scroll<DIV', 'table-scroll<DIV', 'table-scroll<TD']);
});
