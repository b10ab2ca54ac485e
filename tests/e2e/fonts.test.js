// The page's font lists as the program serves them: a family the engine
// passes over on this machine is gone, every family it draws with stays,
// and text is drawn in the same faces as with the lists as written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, makeHome, inPage, waitFor } from './driver.mjs';

const pageFile = (path) => readFileSync(fileURLToPath(new URL(`../../page/${path}`, import.meta.url)), 'utf8');

// The font lists of one rule as written in the source, by property.
function writtenLists(css, selector) {
  const at = css.indexOf(`${selector} {`);
  assert.ok(at >= 0, `${selector} in the sheet`);
  const block = css.slice(at, css.indexOf('}', at));
  const lists = {};
  for (const [, name, value] of block.matchAll(/(--font-[a-z-]+):\s*([^;]+);/g)) {
    if (!value.startsWith('var(')) lists[name] = value.trim();
  }
  return lists;
}

const familiesOf = (list) => list.split(',').map((name) => name.trim().replace(/^["']|["']$/g, ''));
const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'ui-monospace']);

// Rules of the page (the root's attributes that select them) and where
// their lists are written.
const RULES = [
  { attrs: { lang: 'zh-CN', 'data-reading': 'default' }, file: 'frame/base.css', selector: ':root' },
  { attrs: { lang: 'ja', 'data-reading': 'default' }, file: 'frame/base.css', selector: ':root[lang="ja"]' },
  { attrs: { 'data-reading': 'grid' }, file: 'reading-themes.css', selector: ':root[data-reading="grid"]' },
  { attrs: { 'data-reading': 'typewriter' }, file: 'reading-themes.css', selector: ':root[data-reading="typewriter"]' },
];

test('the served font lists leave out what the engine skips and draw the same faces', async (t) => {
  // The machine's fonts, and "Inter" bound strongly to a face it has: the
  // engine then draws with Inter, so Inter has to stay.
  const home = makeHome();
  const fontConfig = join(home.root, 'fonts.conf');
  writeFileSync(fontConfig, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="strong"><family>Inter</family><accept><family>DejaVu Serif</family></accept></alias>
</fontconfig>
`);
  const program = await startProgram({ home, env: { FONTCONFIG_FILE: fontConfig } });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return document.readyState === "complete"'), 60000, 'the page');

  const own = new Set([...pageFile('reading-themes.css').matchAll(/@font-face\s*\{[^}]*font-family:\s*"([^"]+)"/g)]
    .map(([, name]) => name.toLowerCase()));
  const rules = RULES.map((rule) => ({ ...rule, lists: writtenLists(pageFile(rule.file), rule.selector) }));

  const seen = await inPage(driver, async (rules) => {
    const SAMPLE = 'The quick brown fox jumps over the lazy dog 0123456789 永和九年，岁在癸丑，暮春之初。';
    const root = document.documentElement;
    const before = Object.fromEntries([...root.attributes].map((a) => [a.name, a.value]));
    const box = document.createElement('div');
    box.style.cssText = 'position:absolute;left:-99999px;top:0;white-space:nowrap;font-size:16px';
    document.body.append(box);
    const span = (family, weight = 400, style = 'normal') => {
      const el = document.createElement('span');
      el.style.fontFamily = family;
      el.style.fontWeight = String(weight);
      el.style.fontStyle = style;
      el.textContent = SAMPLE;
      box.append(el, document.createElement('br'));
      return el;
    };
    // Whether the engine draws with a family: put ahead of a generic
    // family, it changes the text's width.
    const probes = new Map();
    const drawsWith = (name) => {
      if (!probes.has(name)) {
        probes.set(name, ['monospace', 'serif'].map((generic) => [span(`"${name}", ${generic}`), span(generic)]));
      }
    };
    const out = [];
    for (const rule of rules) {
      for (const [name, value] of Object.entries(rule.attrs)) root.setAttribute(name, value);
      const style = getComputedStyle(root);
      for (const [property, written] of Object.entries(rule.lists)) {
        const served = style.getPropertyValue(property).trim();
        const pairs = [[400, 'normal'], [700, 'normal'], [400, 'italic']].map(([weight, fontStyle]) => [
          span(written, weight, fontStyle), span(served, weight, fontStyle)]);
        for (const name of written.split(',')) drawsWith(name.trim().replace(/^["']|["']$/g, ''));
        out.push({ rule: rule.selector, property, written, served, pairs });
      }
      for (const name of Object.keys(rule.attrs)) {
        if (name in before) root.setAttribute(name, before[name]);
        else root.removeAttribute(name);
      }
    }
    await document.fonts.ready;
    const width = (el) => el.getBoundingClientRect().width;
    const used = {};
    for (const [name, checks] of probes) used[name] = checks.some(([a, b]) => Math.abs(width(a) - width(b)) > 0.5);
    const lists = out.map(({ pairs, ...list }) => ({
      ...list, widths: pairs.map(([a, b]) => [width(a), width(b)]),
    }));
    box.remove();
    return { used, lists };
  }, rules);

  assert.equal(seen.used['Segoe UI'], false, 'this machine lacks "Segoe UI"');
  assert.equal(seen.used.Inter, true, 'the fixture binds Inter strongly to a face the machine has');
  let left = 0;
  for (const list of seen.lists) {
    const what = `${list.rule} ${list.property}: served ${list.served}`;
    const served = familiesOf(list.served);
    const expected = familiesOf(list.written)
      .filter((name) => GENERIC.has(name) || own.has(name.toLowerCase()) || seen.used[name]);
    assert.deepEqual(served, expected, what);
    left += familiesOf(list.written).length - served.length;
    for (const [written, drawn] of list.widths) assert.ok(Math.abs(written - drawn) < 0.01, `${what}: same width ${written} / ${drawn}`);
  }
  assert.ok(left > 0, 'some family was left out');
});
