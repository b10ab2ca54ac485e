import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { openMain, file, tabs, toastText, longDoc, shelfSettled } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// Scrolls the reader so that the block whose text starts with `start` is at the top.
function scrollToBlock(page, start) {
  return page.evaluate((start) => {
    const wrap = document.getElementById('readerWrap');
    const el = [...document.getElementById('prose').children].find((c) => c.textContent.startsWith(start));
    wrap.scrollTop += el.getBoundingClientRect().top - wrap.getBoundingClientRect().top + 10;
    wrap.dispatchEvent(new Event('scroll'));
  }, start);
}

function topBlock(page) {
  return page.evaluate(() => import('/docs/positions.js').then((m) => m.captureAnchor()?.snippet ?? null));
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.positions') || '{}'));
// Positions are saved a while after the scrolling stops: wait for the save
// itself. `start` is the start of the saved block, '' for any, null for none.
const whenStored = (page, path, start) => page.waitForFunction(([path, start]) => {
  const entry = JSON.parse(localStorage.getItem('quorvale.positions') || '{}')[path];
  return start === null ? !entry : !!entry && entry.snippet.startsWith(start);
}, [path, start], { polling: 50 });

test('a reading position is kept per path across reloads, and in memory between tabs', async () => {
  const long = file('/d/long.md', longDoc());
  const { page, errors } = await openMain(env, { answers: { take_pending_files: { files: [long], errors: [] } } });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 1);
  await shelfSettled(page);
  await scrollToBlock(page, 'Paragraph 3.4');
  await whenStored(page, '/d/long.md', 'Paragraph 3.4');
  const saved = (await stored(page))['/d/long.md'];
  assert.deepEqual(Object.keys(saved), ['block', 'snippet', 'offset', 'heading', 'ratio', 'at']);
  assert.match(saved.snippet, /^Paragraph 3\.4 words flow/);
  assert.equal(saved.snippet.length, 40);
  assert.equal(saved.heading, 'Section 3');

  // The kept text comes back as a tab without a path; the file gets its own.
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  await shelfSettled(page);
  assert.deepEqual(await tabs(page), ['long.md', 'long.md*']);
  assert.match(await topBlock(page), /^Paragraph 3\.4/);
  assert.equal(await toastText(page), 'Back where you left off');

  // Another tab and back: the place in memory, without a toast.
  await page.evaluate(() => document.getElementById('toast').classList.remove('on'));
  await page.evaluate(async () => {
    const m = await import('/docs/docs.js');
    m.activateDoc(m.upsertDoc('other.md', '# Other', null, ''));
  });
  await page.click('#tabBar .tab >> nth=1 >> .tab-name');
  assert.match(await topBlock(page), /^Paragraph 3\.4/);
  assert.equal(await toastText(page), '');
  assert.deepEqual(errors, []);
});

test('reopening the active file keeps its place; top and short documents are not stored', async () => {
  const text = longDoc();
  const { page } = await openMain(env, {
    storage: { 'quorvale.positions': JSON.stringify({ '/d/short.md': { block: 0, snippet: 'x', offset: 0, heading: '', ratio: 0.5, at: 1 } }) },
    answers: { take_pending_files: { files: [file('/d/long.md', text), file('/d/short.md', '# Short\n\nOne line.')], errors: [] } },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  // The short document is on screen: its stale entry goes at the next save.
  await page.evaluate(() => import('/docs/positions.js').then((m) => m.savePosition()));
  assert.deepEqual(await stored(page), {});

  await page.click('#tabBar .tab >> nth=0 >> .tab-name');
  await scrollToBlock(page, 'Paragraph 5.2');
  await page.evaluate((text) => import('/docs/docs.js').then((m) => m.acceptNativeFiles({ files: [
    { name: 'long.md', content: `${text}\n\nA new closing line.`, path: '/d/long.md' }] })), text);
  assert.match(await topBlock(page), /^Paragraph 5\.2/);
  assert.ok((await stored(page))['/d/long.md']);

  // Less than 8 px from the top counts as the top: the entry goes.
  await page.evaluate(() => { const w = document.getElementById('readerWrap'); w.scrollTop = 5; w.dispatchEvent(new Event('scroll')); });
  await whenStored(page, '/d/long.md', null);
  assert.deepEqual(await stored(page), {});
});

test('pasted documents keep a place in memory only, and the 201st file evicts the oldest', async () => {
  const many = {};
  for (let i = 0; i < 200; i++) many[`/old/${i}.md`] = { block: 1, snippet: 's', offset: 0, heading: '', ratio: 0.1, at: 1000 + i };
  const { page } = await openMain(env, { storage: { 'quorvale.positions': JSON.stringify(many) } });
  await page.evaluate(async (text) => {
    const m = await import('/docs/docs.js');
    m.activateDoc(m.upsertDoc('Untitled', text, null, '', { ephemeral: true }));
  }, longDoc());
  await scrollToBlock(page, 'Paragraph 2.2');
  // The wait's check must answer at once: a promise would count as true.
  await page.evaluate(() => import('/docs/state.js').then((m) => { window.__docState = m; }));
  await page.waitForFunction(() => window.__docState.activeDoc().anchor?.snippet.startsWith('Paragraph 2.2'));
  assert.equal(Object.keys(await stored(page)).length, 200);
  assert.match(await page.evaluate(() => import('/docs/state.js').then((m) => m.activeDoc().anchor.snippet)), /^Paragraph 2\.2/);

  await page.evaluate(async (text) => {
    const m = await import('/docs/docs.js');
    m.activateDoc(m.upsertDoc('new.md', text, null, '/d/new.md'));
  }, longDoc());
  await scrollToBlock(page, 'Paragraph 4.1');
  await whenStored(page, '/d/new.md', '');
  const keys = Object.keys(await stored(page));
  assert.equal(keys.length, 200);
  assert.ok(keys.includes('/d/new.md'));
  assert.ok(!keys.includes('/old/0.md'));
  assert.ok(keys.includes('/old/1.md'));
});

test('the block at the top is searched for and found where a walk from the start finds it, also past hidden blocks', async () => {
  const { page } = await openMain(env);
  const wrong = await page.evaluate(async () => {
    const { firstBelow } = await import('/docs/positions.js');
    const box = document.createElement('div');
    box.style.cssText = 'position: fixed; top: 100px; left: 0; width: 200px';
    document.body.append(box);
    // s: a block with a box, h: a hidden one; the last is long and mixed.
    let seed = 7;
    const mixed = Array.from({ length: 300 }, () => { seed = (seed * 48271) % 2147483647; return seed % 3 ? 's' : 'h'; }).join('');
    const layouts = ['', 'h', 'hhh', 's', 'shs', 'hsh', 'hhhhsss', 'sssshhhh', 'shshshsh', 'sshhhhhhs', mixed];
    const out = [];
    for (const layout of layouts) {
      box.replaceChildren(...[...layout].map((kind, i) => {
        const block = document.createElement('p');
        block.style.cssText = `margin: 0 0 ${i % 2 * 4}px; height: ${6 + (i % 5) * 3}px`;
        block.hidden = kind === 'h';
        return block;
      }));
      const blocks = [...box.children];
      const { top, bottom } = box.getBoundingClientRect();
      for (let line = top - 5; line <= bottom + 5; line += 1) {
        const walk = blocks.findIndex((el) => el.getBoundingClientRect().bottom > line);
        const found = firstBelow(blocks, line);
        if (found !== walk) out.push(`${layout.slice(0, 12)} at ${line - top}: ${found}, walk ${walk}`);
      }
    }
    box.remove();
    return out.slice(0, 5);
  });
  assert.deepEqual(wrong, []);
});

test('an anchor is found by its text near the old index, then by its heading, then by the ratio', async () => {
  const { page } = await openMain(env);
  const restore = (text, anchor) => page.evaluate(async ([text, anchor]) => {
    const d = await import('/docs/docs.js');
    const p = await import('/docs/positions.js');
    const s = await import('/docs/state.js');
    d.closeDocs([...s.docs.keys()]);
    d.activateDoc(d.upsertDoc('t.md', text, null, ''));
    p.restoreAnchor(anchor);
    const wrap = document.getElementById('readerWrap');
    return { top: p.captureAnchor()?.snippet ?? '', ratio: wrap.scrollTop / (wrap.scrollHeight - wrap.clientHeight) };
  }, [text, anchor]);
  const para = (s, p) => `Paragraph ${s}.${p} ${'words flow on and on '.repeat(12)}`.replace(/\s+/g, ' ').trim().slice(0, 40);
  const base = { block: 20, snippet: para(3, 2), offset: 0, heading: 'Section 3', ratio: 0.3 };

  // Twelve blocks inserted above: found within reach.
  const inserted = `${'Inserted line.\n\n'.repeat(12)}${longDoc()}`;
  assert.equal((await restore(inserted, base)).top, para(3, 2));
  // Too far away: the heading.
  const farther = `${'Inserted line.\n\n'.repeat(40)}${longDoc()}`;
  assert.equal((await restore(farther, { ...base, snippet: 'gone text' })).top, 'Section 3');
  assert.equal((await restore(farther, base)).top, 'Section 3');
  // Neither text nor heading: the ratio.
  const other = longDoc(6, 8, 'x');
  assert.ok(Math.abs((await restore(other, { ...base, heading: 'Nope' })).ratio - 0.3) < 0.01);
  // Equal first words under two headings: the remembered heading wins.
  const twins = ['## One', 'Twin paragraph that repeats exactly here and on', ...Array(8).fill('Filler paragraph.'),
    '## Two', 'Twin paragraph that repeats exactly here and on', ...Array(30).fill('Tail paragraph.')].join('\n\n');
  const twin = { block: 1, snippet: 'Twin paragraph that repeats exactly her', offset: 0, heading: 'Two', ratio: 0 };
  twin.snippet = 'Twin paragraph that repeats exactly here and on'.slice(0, 40);
  const found = await page.evaluate(async ([text, anchor]) => {
    const d = await import('/docs/docs.js');
    const p = await import('/docs/positions.js');
    d.activateDoc(d.upsertDoc('twins.md', text, null, ''));
    p.restoreAnchor(anchor);
    return p.captureAnchor();
  }, [twins, twin]);
  assert.equal(found.heading, 'Two');
  assert.equal(found.block, 11);
});

test('late content re-applies the place for 1.5 s unless the reader scrolls first', async () => {
  const { page } = await openMain(env);
  const result = await page.evaluate(async (text) => {
    const d = await import('/docs/docs.js');
    const p = await import('/docs/positions.js');
    const id = d.upsertDoc('late.md', text, null, '');
    d.activateDoc(id);
    const s = await import('/docs/state.js');
    s.docs.get(id).anchor = null;
    const wrap = document.getElementById('readerWrap');
    wrap.style.overflowAnchor = 'none'; // the engine's own scroll anchoring would hide the effect
    const target = [...document.getElementById('prose').children].find((c) => c.textContent.startsWith('Paragraph 4.1'));
    wrap.scrollTop += target.getBoundingClientRect().top - wrap.getBoundingClientRect().top;
    const anchor = p.captureAnchor();
    p.resumePosition(Object.assign(s.docs.get(id), { anchor }));
    const grow = () => {
      const block = document.createElement('p');
      block.style.height = '300px';
      document.getElementById('prose').prepend(block);
    };
    grow();
    p.resumeAgain();
    const kept = p.captureAnchor().snippet;
    // A wheel turned over the outline is not the reader scrolling the text.
    document.getElementById('tocPane').dispatchEvent(new WheelEvent('wheel', { bubbles: true }));
    grow();
    p.resumeAgain();
    const keptAfterOutline = p.captureAnchor().snippet;
    document.getElementById('prose').firstElementChild.dispatchEvent(new WheelEvent('wheel', { bubbles: true }));
    grow();
    p.resumeAgain();
    return [kept, keptAfterOutline, p.captureAnchor().snippet];
  }, longDoc());
  assert.match(result[0], /^Paragraph 4\.1/);
  assert.match(result[1], /^Paragraph 4\.1/);
  assert.doesNotMatch(result[2], /^Paragraph 4\.1/);
});

test('the block at the top stays there when the reading column narrows or widens', async () => {
  const { page } = await openMain(env, { answers: { take_pending_files: { files: [file('/d/wide.md', longDoc())], errors: [] } } });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 1);
  await shelfSettled(page);
  // The engine's own scroll anchoring would hide the effect; the program's engine has none.
  await page.evaluate(() => { document.getElementById('readerWrap').style.overflowAnchor = 'none'; });
  await scrollToBlock(page, 'Paragraph 4.2');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('quorvale.positions') || '{}')['/d/wide.md']?.snippet.startsWith('Paragraph 4.2'));
  for (const width of [1000, 1400]) {
    await page.evaluate(() => { window.__columnSeen = null; });
    await page.setViewportSize({ width, height: 800 });
    await shelfSettled(page);
    assert.match(await topBlock(page), /^Paragraph 4\.2/, `at ${width} px`);
  }
});
