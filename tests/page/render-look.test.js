import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { setup } from './harness.mjs';
import { renderPage, render } from './render-helpers.mjs';

const RICH = readFileSync(new URL('./fixtures/rich.md', import.meta.url), 'utf8');
const OUT = new URL('../out/', import.meta.url).pathname;

let env;
before(async () => { env = await setup(); mkdirSync(OUT, { recursive: true }); });
after(async () => { await env.close(); });

// Renders the rich fixture in both themes, checks the theme reaches code,
// callouts and diagrams, and leaves screenshots in tests/out/ to look at.
test('a rich document in the light and the dark theme', async () => {
  const looks = {};
  for (const theme of ['light', 'dark']) {
    const { page, errors } = await renderPage(env, { viewport: { width: 1100, height: 2300 }, colorScheme: theme, storage: { 'quorvale.theme': theme, 'quorvale.lang': 'en' } });
    await render(page, RICH, () => 0);
    looks[theme] = await page.evaluate(async () => {
      const { diagrams } = await import('/render/diagrams.js');
      const { codeColoured } = await import('/render/code.js');
      await Promise.all([diagrams.pending, codeColoured(), document.fonts.ready]);
      const style = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
      return {
        theme: document.documentElement.dataset.theme,
        codeBg: style('#prose pre.copy-block', 'backgroundColor'),
        keyword: style('#prose .hl-keyword', 'color'),
        note: style('#prose .alert-note .alert-title', 'color'),
        warning: style('#prose .alert-warning .alert-title', 'color'),
        diagram: !document.querySelector('#prose figure.diagram').hidden,
        katexFont: document.fonts.check('16px KaTeX_Main'),
      };
    });
    await page.screenshot({ path: `${OUT}render-rich-${theme}.png`, fullPage: true });
    assert.deepEqual(errors, []);
  }
  assert.equal(looks.light.theme, 'light');
  assert.equal(looks.dark.theme, 'dark');
  assert.equal(looks.light.codeBg, 'rgb(248, 248, 248)');
  assert.equal(looks.dark.codeBg, 'rgb(20, 20, 20)');
  assert.equal(looks.light.keyword, 'rgb(122, 62, 157)');
  assert.equal(looks.dark.keyword, 'rgb(201, 160, 236)');
  assert.equal(looks.light.warning, 'rgb(183, 121, 31)');
  assert.ok(looks.light.diagram && looks.dark.diagram);
  assert.ok(looks.light.katexFont);
});

test('only an image alone in its paragraph is centred as a block', async () => {
  const { page } = await renderPage(env);
  const cases = [
    ['![alone](a.png)', ['block']],
    ['  ![alone](a.png)  ', ['block']],
    ['Text ![in line](a.png) and more.', ['inline']],
    ['![first](a.png) then text', ['inline']],
    ['![one](a.png)![two](b.png)', ['inline', 'inline']],
    ['> ![quoted](a.png)', ['block']],
  ];
  for (const [md, expected] of cases) {
    const shown = await render(page, md, (root) => [...root.querySelectorAll('img')].map((img) => getComputedStyle(img).display));
    assert.deepEqual(shown, expected, md);
  }
});

// Reading text and code sizes by window width and role; a floating reader
// keeps the chosen size at every width, whatever its look.
test('narrow windows read at 16px or more with 13px code, but floating readers', async () => {
  const doc = (tone) => ({ id: 'f1', name: 'a.md', content: '# A\n\ntext\n\n```js\nlet a = 1;\n```', lang: 'en', theme: 'light', reading: 'default', tone, font: 'sans', size: 12, path: '' });
  const cases = [
    [1100, 'browser', null, '12px', '9.6px'],
    [500, 'browser', null, '16px', '13px'],
    [500, 'float', 'cool', '12px', '9.6px'],
    [500, 'float', 'paper', '12px', '9.6px'],
    [1100, 'float', 'paper', '12px', '9.6px'],
  ];
  for (const [width, role, tone, text, code] of cases) {
    const { page } = await renderPage(env, {
      role, aux: tone ? { document: doc(tone) } : null, viewport: { width, height: 700 },
      storage: { 'quorvale.size': '12', 'quorvale.content': doc('cool').content },
    });
    await page.waitForSelector('#prose pre.copy-block > code');
    const sizes = await page.evaluate(() => [getComputedStyle(document.querySelector('#prose p')).fontSize,
      getComputedStyle(document.querySelector('#prose pre.copy-block > code')).fontSize]);
    assert.deepEqual(sizes, [text, code], `${width} ${role} ${tone}`);
    await page.context().close();
  }
});

// The reading area is a card only in the main window while a document shows;
// a floating reader has a top edge, and the export window, laid out as
// paper, neither.
test('the card look belongs to the main window, in both themes and every role', async () => {
  const doc = (theme) => ({ id: 'f1', name: 'a.md', content: '# A\n\ntext', lang: 'en', theme, reading: 'default', tone: 'paper', font: 'sans', size: 16, path: '' });
  for (const theme of ['light', 'dark']) {
    for (const [role, card, edge] of [['main', true, false], ['float', false, true], ['pdf', false, false]]) {
      const { page } = await renderPage(env, {
        role, colorScheme: theme, aux: role === 'main' ? null : { document: doc(theme), options: {} },
        storage: { 'quorvale.theme': theme, 'quorvale.welcomed': '1', 'quorvale.content': '# A\n\ntext' },
      });
      await page.waitForSelector(role === 'pdf' ? 'html.print-layout #prose h1' : '#prose h1');
      const look = await page.evaluate(() => {
        const wrap = document.getElementById('readerWrap');
        const style = getComputedStyle(wrap);
        // The column itself stays square: the card's edge is a box of its
        // size behind it, and the rounded corner a patch held in it.
        const card = getComputedStyle(wrap.parentElement, '::before');
        const patch = getComputedStyle(wrap, '::before');
        const drawn = card.content !== 'none';
        return {
          theme: document.documentElement.dataset.theme,
          corner: drawn ? card.borderTopLeftRadius : style.borderTopLeftRadius,
          column: style.borderTopLeftRadius,
          edge: drawn && Math.abs(parseFloat(card.width) - wrap.getBoundingClientRect().width) < 0.5
            && Math.abs(parseFloat(card.height) - wrap.getBoundingClientRect().height) < 0.5
            && card.boxShadow.includes('0px 0px 0px 1px'),
          patch: patch.content !== 'none' && patch.position === 'sticky',
          inset: style.boxShadow.includes('inset'),
        };
      });
      assert.deepEqual(look, { theme, corner: card ? '14px' : '0px', column: '0px', edge: card, patch: card, inset: edge }, `${role} ${theme}`);
      await page.context().close();
    }
  }
});

// The grid theme's column has no shadow in either palette.
test('the grid theme keeps its card without a shadow, dark included', async () => {
  for (const theme of ['light', 'dark']) {
    const { page } = await renderPage(env, {
      role: 'main', colorScheme: theme,
      storage: { 'quorvale.theme': theme, 'quorvale.reading': 'grid', 'quorvale.welcomed': '1', 'quorvale.content': '# A\n\ntext' },
    });
    await page.waitForSelector('#prose h1');
    const card = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('.main-area'), '::before');
      return { reading: document.documentElement.dataset.reading, corner: style.borderTopLeftRadius, shadow: style.boxShadow };
    });
    assert.deepEqual(card, { reading: 'grid', corner: '14px', shadow: 'none' }, theme);
    await page.context().close();
  }
});
