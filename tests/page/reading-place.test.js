// The reader's place across a switch of reading theme, day/night or tone:
// the block at the top of the view stays there.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';
import { mixedDoc } from './fixtures/mixed-doc.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

async function settled(page) {
  await page.evaluate(async () => {
    window.__reading = await import('/reading/framework.js');
    await (await import('/reader/reader.js')).making.whole;
    await (await import('/render/diagrams.js')).diagramsDrawn();
  });
  await page.waitForFunction(() => window.__reading.readingSettled(), null, { polling: 100 });
  // The theme's faces are in, and the last layout has been reported: what
  // the reader sees is a painted frame, not a layout forced in between.
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

// Chromium's own scroll anchor is turned off, and `__place(index)` puts the
// index-th paragraph at the top of the view and remembers it.
const prepare = (page) => Promise.all([
  page.addStyleTag({ content: '#readerWrap { overflow-anchor: none !important; }' }),
  page.evaluate(() => {
    window.__place = (index) => {
      const wrap = document.getElementById('readerWrap');
      const block = [...document.getElementById('prose').children].filter((el) => el.tagName === 'P')[index];
      wrap.scrollTop += block.getBoundingClientRect().top - wrap.getBoundingClientRect().top;
      window.__atTop = block;
    };
  }),
]);

// How far the remembered block's top stands from the top of the view, in
// lines of its own text.
function drift(page) {
  return page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const block = window.__atTop;
    const line = parseFloat(getComputedStyle(block).lineHeight) || parseFloat(getComputedStyle(block).fontSize) * 1.5;
    return Math.round(((block.getBoundingClientRect().top - wrap.getBoundingClientRect().top) / line) * 100) / 100;
  });
}

// `place`: a paragraph to put at the top first, in the same task.
function switchTo(page, change, place = -1) {
  return page.evaluate(async ({ change, place }) => {
    const { app } = await import('/core/state.js');
    const { applyTheme } = await import('/frame/theme.js');
    if (place >= 0) window.__place(place);
    Object.assign(app, change);
    applyTheme();
    (await import('/render/diagrams.js')).drawDiagrams();
    return document.getElementById('prose').getAttribute('aria-busy') === 'true';
  }, { change, place });
}

test('the block at the top stays at the top, within a line, across every switch', async () => {
  const { page, context, errors } = await openPage(env, {
    viewport: { width: 1400, height: 800 },
    storage: { 'quorvale.content': mixedDoc(60), 'quorvale.reading': 'default', 'quorvale.lang': 'en' },
  });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  await prepare(page);
  await settled(page);
  await page.evaluate(() => window.__place(70));
  const seen = [];
  for (const change of [
    { reading: 'academic' }, { reading: 'screenplay' }, { theme: 'dark' }, { reading: 'typewriter' },
    { tone: 'paper' }, { reading: 'grid' }, { reading: 'terminal' }, { reading: 'default', theme: 'light' },
  ]) {
    await switchTo(page, change);
    await settled(page);
    const lines = await drift(page);
    seen.push(`${Object.values(change).join('/')} ${Math.abs(lines) <= 1 ? 'held' : lines}`);
  }
  assert.deepEqual(seen, seen.map((row) => row.replace(/ \S+$/, ' held')));
  assert.deepEqual(errors, []);
  await context.close();
});

test('the place holds across a switch made while the text is still being made, and in a try-on', async () => {
  // Long enough to be made in slices, the switch coming before the end.
  const { page, context, errors } = await openPage(env, {
    viewport: { width: 1400, height: 800 },
    storage: { 'quorvale.content': mixedDoc(1500), 'quorvale.reading': 'default', 'quorvale.lang': 'en' },
  });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden')
    && document.getElementById('prose').getAttribute('aria-busy') === 'true'
    && document.querySelectorAll('#prose > p').length > 80);
  await prepare(page);
  const busy = await switchTo(page, { reading: 'academic' }, 60);
  assert.equal(busy, true, 'switched while the text was being made');
  await settled(page);
  assert.ok(Math.abs(await drift(page)) <= 1, `academic during making: ${await drift(page)} lines`);
  await switchTo(page, { reading: 'grid' });
  await settled(page);
  assert.ok(Math.abs(await drift(page)) <= 1, `grid after making: ${await drift(page)} lines`);
  assert.deepEqual(errors, []);
  await context.close();

  const welcome = await openPage(env, { role: 'main', viewport: { width: 1280, height: 420 }, storage: { 'quorvale.reading': 'default', 'quorvale.lang': 'en', 'quorvale.welcomed': '1' } });
  await welcome.page.waitForFunction(() => document.getElementById('btnDemo'));
  await welcome.page.evaluate(async () => (await import('/welcome/guide.js')).openWelcome());
  await welcome.page.waitForFunction(() => document.querySelector('.theme-try-card'));
  await prepare(welcome.page);
  await settled(welcome.page);
  // The paragraph just above the cards, at the top, with the cards in view.
  await welcome.page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const block = document.querySelector('#prose .theme-try').previousElementSibling;
    wrap.scrollTop += block.getBoundingClientRect().top - wrap.getBoundingClientRect().top;
    window.__atTop = block;
  });
  for (const theme of ['typewriter', 'academic', 'terminal']) {
    await welcome.page.click(`.theme-try-card[data-theme="${theme}"]`);
    await settled(welcome.page);
    assert.ok(Math.abs(await drift(welcome.page)) <= 1, `trying ${theme}: ${await drift(welcome.page)} lines`);
  }
  await welcome.page.click('.theme-try-reset');
  await settled(welcome.page);
  assert.ok(Math.abs(await drift(welcome.page)) <= 1, `back to default: ${await drift(welcome.page)} lines`);
  await welcome.context.close();
});

// One owner of the place at a time: while a switch holds it, neither the end
// of the making (which puts back the place last saved) nor a change of the
// column's width after the reader has pressed (which puts back the block seen
// at their last scroll) may put back a place measured in between.
test('the switch\'s place is the one kept by the end of the making and by later changes of size', async () => {
  const { page, context, errors } = await openPage(env, {
    viewport: { width: 1400, height: 800 },
    storage: { 'quorvale.content': mixedDoc(1500), 'quorvale.reading': 'default', 'quorvale.lang': 'en' },
  });
  await page.waitForFunction(() => document.getElementById('prose').getAttribute('aria-busy') === 'true'
    && document.querySelectorAll('#prose > p').length > 80);
  await prepare(page);
  assert.equal(await switchTo(page, { reading: 'academic' }, 60), true, 'switched while the text was being made');
  // The save that follows the reader's scroll has run.
  await page.waitForFunction(async () => (await import('/docs/state.js')).activeDoc().anchor?.block > 0);
  // A save's timer may fire after a pass of the decorations has changed the
  // height above the view and before the place is put back.
  const { busy, saved } = await page.evaluate(async () => {
    const { savePosition, norm40 } = await import('/docs/positions.js');
    const { activeDoc } = await import('/docs/state.js');
    window.__atTop.previousElementSibling.style.paddingTop = '300px';
    savePosition();
    return {
      busy: document.getElementById('prose').getAttribute('aria-busy') === 'true',
      saved: activeDoc().anchor.snippet === norm40(window.__atTop),
    };
  });
  assert.equal(busy, true, 'saved while the text was being made');
  assert.equal(saved, true, 'the held place is the one saved');
  await settled(page);
  assert.ok(Math.abs(await drift(page)) <= 1, `academic during making: ${await drift(page)} lines`);
  // A press ends the hold; then the text grows below the view, and the column
  // narrows, each once its change has been reported.
  await page.evaluate(() => document.getElementById('prose').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  for (const change of ['grows', 'narrows']) {
    await page.evaluate((change) => new Promise((resolve) => {
      const prose = document.getElementById('prose');
      new ResizeObserver((_, observer) => requestAnimationFrame(() => { observer.disconnect(); resolve(); })).observe(prose);
      if (change === 'grows') prose.append(Object.assign(document.createElement('p'), { textContent: 'A late line.' }));
      else prose.style.maxWidth = `${prose.clientWidth - 120}px`;
    }), change);
    assert.ok(Math.abs(await drift(page)) <= 1, `after a press, the text ${change}: ${await drift(page)} lines`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
