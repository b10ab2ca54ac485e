import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { renderPage, render } from './render-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const FLOW = '```mermaid\ngraph TD\n  A[Start] --> B[End]\n```';

test('a document without diagrams never loads the library', async () => {
  const { page } = await renderPage(env);
  await render(page, '# Plain\n\n```js\nx\n```', () => 0);
  // The page's own record of every resource since it started, so that a
  // load during start-up counts too.
  const loaded = await page.evaluate(async () => {
    await (await import('/render/diagrams.js')).diagrams.pending;
    return { resources: performance.getEntriesByType('resource').map((e) => e.name), global: typeof globalThis.mermaid };
  });
  assert.ok(loaded.resources.some((url) => url.includes('/render/diagrams.js')), 'the record holds the page\'s modules');
  assert.deepEqual([loaded.resources.filter((url) => url.includes('mermaid')), loaded.global], [[], 'undefined']);
});

test('diagrams are drawn after their code block, faulty ones stay code, and theme changes redraw them', async () => {
  // Classic, not the grid look of a new installation: each has its own palette.
  const { page } = await renderPage(env, { storage: { 'quorvale.reading': 'default' } });
  const md = `${FLOW}\n\n- item\n\n  \`\`\`mermaid\n  graph LR\n    X --> Y\n  \`\`\`\n\n\`\`\`mermaid\ngraph TD\n  A -->\n\`\`\``;
  await render(page, md, () => 0);
  const drawn = await page.evaluate(async () => {
    const { diagrams } = await import('/render/diagrams.js');
    await diagrams.pending;
    return diagrams.list.map((e) => ({ after: e.pre.nextElementSibling === e.el, shown: !e.el.hidden, codeHidden: e.pre.hidden,
      inList: !!e.el.closest('li'), label: e.pre.querySelector('.code-language')?.textContent }));
  });
  // A drawing brings no style sheet into the page: each one would have the
  // engine restyle the whole document. Its look comes on its elements.
  assert.equal(await page.evaluate(() => document.querySelectorAll('#prose style').length), 0);
  assert.deepEqual(drawn, [
    { after: true, shown: true, codeHidden: true, inList: false, label: 'mermaid' },
    { after: true, shown: true, codeHidden: true, inList: true, label: 'mermaid' },
    { after: true, shown: false, codeHidden: false, inList: false, label: 'mermaid' },
  ]);
  const colours = () => page.evaluate(() => {
    const rect = document.querySelector('#prose figure.diagram .node rect, #prose figure.diagram .node polygon');
    return getComputedStyle(rect).fill;
  });
  const light = await colours();
  const dark = await page.evaluate(async () => {
    document.documentElement.dataset.theme = 'dark';
    const { drawDiagrams, mermaidTheme } = await import('/render/diagrams.js');
    await drawDiagrams();
    return mermaidTheme().themeVariables;
  });
  assert.equal(dark.darkMode, true);
  assert.equal(dark.primaryColor, '#2A2A2A');
  assert.notEqual(await colours(), light);
  assert.equal(await colours(), 'rgb(42, 42, 42)');
  const grid = await page.evaluate(async () => {
    document.documentElement.dataset.reading = 'grid';
    const { drawDiagrams, mermaidTheme } = await import('/render/diagrams.js');
    await drawDiagrams();
    return mermaidTheme().themeVariables.primaryColor;
  });
  assert.equal(grid, '#1A1A1A');
  assert.equal(await colours(), 'rgb(26, 26, 26)');
  const modes = await page.evaluate(async () => {
    const { mermaidTheme } = await import('/render/diagrams.js');
    const out = {};
    for (const [theme, reading] of [['light', 'terminal'], ['dark', 'academic'], ['dark', 'typewriter'], ['dark', 'grid'], ['light', 'screenplay']]) {
      document.documentElement.dataset.theme = theme;
      document.documentElement.dataset.reading = reading;
      out[`${theme}/${reading}`] = mermaidTheme().themeVariables.darkMode;
    }
    return out;
  });
  assert.deepEqual(modes, { 'light/terminal': true, 'dark/academic': false, 'dark/typewriter': false, 'dark/grid': true, 'light/screenplay': false });
});

// A stand-in library whose first drawing waits until the test opens its gate
// (window.__openGate): it writes the theme it was initialised with into each
// drawing.
const SLOW_LIB = `(async () => {
  const { diagrams } = await import('/render/diagrams.js');
  window.__log = [];
  const gate = new Promise((resolve) => { window.__openGate = resolve; });
  let theme = null;
  let calls = 0;
  diagrams.lib = Promise.resolve({
    initialize(options) { theme = options.themeVariables.darkMode ? 'dark' : 'light'; window.__log.push('init ' + theme); },
    async render(id, source) {
      const mine = theme;
      calls += 1;
      window.__log.push('start ' + source.trim() + ' ' + mine);
      if (calls <= 1) await gate;
      window.__log.push('end ' + source.trim() + ' ' + mine);
      return { svg: '<svg class="' + mine + '"><text>' + source.trim() + '</text></svg>' };
    },
  });
  // Resolves once the log holds the line: the first pass is under way.
  window.__started = (line) => new Promise((resolve) => {
    const look = () => (window.__log.includes(line) ? resolve() : requestAnimationFrame(look));
    look();
  });
})()`;

test('one drawing pass at a time: a slow earlier pass never leaves the old theme', async () => {
  const { page } = await renderPage(env);
  await page.evaluate(SLOW_LIB);
  await render(page, '```mermaid\none\n```\n\n```mermaid\ntwo\n```', () => 0);
  const result = await page.evaluate(async () => {
    const { drawDiagrams, diagrams } = await import('/render/diagrams.js');
    await window.__started('start one light');
    document.documentElement.dataset.theme = 'dark';
    const redraw = drawDiagrams();
    window.__openGate();
    await Promise.all([redraw, diagrams.pending]);
    return { themes: [...document.querySelectorAll('#prose figure.diagram svg')].map((s) => s.getAttribute('class')), log: window.__log };
  });
  assert.deepEqual(result.themes, ['dark', 'dark']);
  const firstEnd = result.log.indexOf('end one light');
  const secondInit = result.log.indexOf('init dark');
  assert.ok(firstEnd >= 0 && firstEnd < secondInit, `passes do not overlap: ${result.log.join(', ')}`);
  assert.ok(!result.log.includes('start two light'), 'the stale pass stops early');
});

test('rendering another document during a pass shows only the new diagrams', async () => {
  const { page } = await renderPage(env);
  await page.evaluate(SLOW_LIB);
  await render(page, '```mermaid\nold\n```', () => 0);
  const result = await page.evaluate(async () => {
    const m = await import('/render/pipeline.js');
    const { diagrams } = await import('/render/diagrams.js');
    await window.__started('start old light');
    const root = document.getElementById('prose');
    root.innerHTML = m.parseToHtml('```mermaid\nnew\n```').html;
    m.enhance(root);
    window.__openGate();
    await diagrams.pending;
    return [...document.querySelectorAll('#prose figure.diagram')].map((f) => [f.hidden, f.textContent]);
  });
  assert.deepEqual(result, [[false, 'new']]);
});

test('a library that cannot load leaves every diagram as its code block', async () => {
  const { page } = await renderPage(env);
  await page.route('**/vendor/mermaid.min.js', (route) => route.abort());
  await render(page, FLOW, () => 0);
  const r = await page.evaluate(async () => {
    const { diagrams } = await import('/render/diagrams.js');
    await diagrams.pending;
    const fig = document.querySelector('#prose figure.diagram');
    return [fig.hidden, fig.previousElementSibling.hidden];
  });
  assert.deepEqual(r, [true, false]);
});

// The library swaps a source past its size cap for a drawing of its own
// notice; the reader keeps the code instead, and smaller diagrams still draw.
test('a diagram past the library\'s text cap stays its code block; a smaller one still draws', async () => {
  const { page } = await renderPage(env);
  const huge = `flowchart TD\n${Array.from({ length: 5000 }, (_, i) => `  n${i}[node ${i}] --> n${i + 1}`).join('\n')}`;
  await render(page, `${FLOW}\n\`\`\`mermaid\n${huge}\n\`\`\`\n`, () => 0);
  const r = await page.evaluate(async () => {
    const { diagrams } = await import('/render/diagrams.js');
    await diagrams.pending;
    return [...document.querySelectorAll('#prose figure.diagram')].map((fig) => [fig.hidden, fig.previousElementSibling.hidden, fig.textContent.includes('Maximum')]);
  });
  assert.deepEqual(r, [[false, true, false], [true, false, false]]);
});
