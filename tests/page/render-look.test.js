import { test, before, after } from 'node:test';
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
