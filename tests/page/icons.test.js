import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setup, openPage } from './harness.mjs';
import { SOURCE, GLYPHS } from '../../scripts/build-icons.mjs';

const NAMES = `collapse expand chevron chevL menu more wide float toMain pin moon sun folder folderPlus plus close top
bottom open copy copied focus pdf check resize highlight note capture trash edit settings pagesView gridView export
winMin winMax winRestore winClose`.split(/\s+/);

test('the committed icon module is what the build script makes of the icon set', () => {
  assert.equal(readFileSync(new URL('../../page/icons/glyphs.js', import.meta.url), 'utf8'), SOURCE);
  assert.deepEqual(GLYPHS.map(([name]) => name), NAMES);
});

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

test('every icon is one decorative line drawing on the 24 grid in the text colour', async () => {
  const { page, errors } = await openPage(env);
  const report = await page.evaluate(async () => {
    const { ICONS, icon } = await import('/icons/icons.js');
    const host = document.createElement('div');
    host.style.color = 'rgb(1, 2, 3)';
    document.body.append(host);
    const out = {};
    for (const name of Object.keys(ICONS)) {
      host.innerHTML = icon(name);
      const svg = host.firstElementChild;
      const marks = [...svg.querySelectorAll('*')];
      const paint = new Set();
      for (const el of [svg, ...marks]) {
        for (const attr of ['fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'style', 'fill-rule']) {
          if (el.hasAttribute(attr)) paint.add(`${attr}=${el.getAttribute(attr)}`);
        }
      }
      const drawn = marks.filter((el) => el instanceof SVGGeometryElement);
      const box = svg.getBBox();
      out[name] = {
        count: host.children.length,
        root: [svg.localName, svg.getAttribute('class'), svg.getAttribute('viewBox'), svg.getAttribute('fill'), svg.getAttribute('aria-hidden')],
        tags: [...new Set(marks.map((el) => el.localName))].filter((tag) => !['g', 'path', 'circle', 'rect', 'line'].includes(tag)),
        text: svg.textContent,
        paint: [...paint].sort(),
        strokes: [...new Set(drawn.map((el) => getComputedStyle(el).stroke))],
        drawn: drawn.length,
        box: [box.x, box.y, box.x + box.width, box.y + box.height],
      };
    }
    host.innerHTML = icon('noSuchIcon') + icon('toString');
    out.missing = [...host.children].map((svg) => [svg.getAttribute('viewBox'), svg.childElementCount]);
    host.remove();
    return out;
  });
  const { missing, ...icons } = report;
  assert.deepEqual(Object.keys(icons), NAMES);
  for (const [name, seen] of Object.entries(icons)) {
    assert.equal(seen.count, 1, name);
    assert.deepEqual(seen.root, ['svg', 'icon', '0 0 24 24', 'none', 'true'], name);
    assert.deepEqual(seen.tags, [], name);
    assert.equal(seen.text, '', name);
    assert.ok(seen.drawn > 0, `${name} draws nothing`);
    assert.deepEqual(seen.strokes, ['rgb(1, 2, 3)'], `${name} is drawn in the text colour`);
    assert.deepEqual(seen.paint, ['fill=none', 'stroke-linecap=round', 'stroke-linejoin=round', 'stroke-width=1.5', 'stroke=currentColor'], name);
    assert.ok(seen.box.every((v) => v >= 0 && v <= 24), `${name} leaves the grid: ${seen.box}`);
  }
  // The window glyphs keep their measures.
  assert.deepEqual(icons.winMin.box, [6, 12, 18, 12]);
  assert.deepEqual(icons.winClose.box.map((v) => Math.round(v * 100) / 100), [7, 7, 17, 17]);
  assert.deepEqual(icons.winMax.box.map((v) => Math.round(v * 100) / 100), [6.25, 6.25, 17.75, 17.75]);
  assert.deepEqual(icons.plus.box.map((v) => Math.round(v * 100) / 100), [5.75, 5.75, 18.25, 18.25]);
  assert.deepEqual(missing, [['0 0 24 24', 0], ['0 0 24 24', 0]]);
  assert.deepEqual(errors, []);
});

test('decorateToolbarIcons puts the glyph before the label and the chevron after, once', async () => {
  const { page, errors } = await openPage(env);
  const seen = await page.evaluate(async () => {
    const { decorateToolbarIcons, icon, ICONS } = await import('/icons/icons.js');
    const box = document.createElement('div');
    box.innerHTML = `
      <button data-tb-icon="copy" data-tb-chevron id="tMenu"><span>Copy</span></button>
      <button data-tb-icon="open" id="tPlain"><span>Open</span></button>
      <span class="drop-icon" data-tb-icon="open" id="tSpan"></span>
      <button data-tb-icon="pdf" id="tDone">${icon('check')}<span>PDF</span></button>`;
    document.body.append(box);
    decorateToolbarIcons();
    decorateToolbarIcons();
    const marks = (name) => { const d = document.createElement('div'); d.innerHTML = icon(name); return d.firstElementChild.innerHTML; };
    const NAMES = Object.keys(ICONS);
    // Each child as its tag, or as the icon it draws ("svg.chev:chevron").
    const shape = (id) => [...document.getElementById(id).children].map((el) => el.localName !== 'svg' ? el.localName
      : `svg${el.classList.contains('chev') ? '.chev' : ''}:${NAMES.find((name) => marks(name) === el.innerHTML)}`);
    const result = Object.fromEntries(['tMenu', 'tPlain', 'tSpan', 'tDone'].map((id) => [id, shape(id)]));
    box.remove();
    // The page's own toolbar was decorated at start-up.
    result.btnCopyMain = [...document.getElementById('btnCopyMain').children].map((el) => el.getAttribute('class') ?? el.localName);
    result.svgHidden = [...document.querySelectorAll('[data-tb-icon] > svg')].every((svg) => svg.getAttribute('aria-hidden') === 'true');
    return result;
  });
  assert.deepEqual(seen.tMenu, ['svg:copy', 'span', 'svg.chev:chevron']);
  assert.deepEqual(seen.tPlain, ['svg:open', 'span']);
  assert.deepEqual(seen.tSpan, ['svg:open']);
  assert.deepEqual(seen.tDone, ['svg:check', 'span'], 'a button that holds a glyph is left alone');
  assert.deepEqual(seen.btnCopyMain, ['icon', 'span', 'icon chev']);
  assert.equal(seen.svgHidden, true);
  assert.deepEqual(errors, []);
});
