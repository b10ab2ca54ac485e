// The sticky-rule workaround for JavaScriptCore must not change a single
// byte of the library's output: compare a patched and an unpatched copy of
// the shipped library, each in its own realm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { applyStickyRules, needsSticky } from '../../page/render/marked-sticky.js';

const root = new URL('../../', import.meta.url).pathname;
const LIBRARY = readFileSync(join(root, 'page/vendor/marked.min.js'), 'utf8');

function loadMarked() {
  const context = vm.createContext({});
  vm.runInContext(LIBRARY, context);
  return context.marked;
}

const FIXTURES = [
  '***\n---\n___\n- - -\n * * *\n',
  '# A\nB\n===\nC\n---\n',
  'Two\nlines\n---\n\nBlank\n\n===\n\na\n   ===  \nb\n    ===\n\nc\n \t\n---\n\n- item\nlazy\n===\n\n> q\n===\n\nz\n=',
  '> quote\n> > nested\ncontinued\n\n> - list in quote\n',
  '1. one\n2. two\n   - nested\n\n     para\n10) ten\n- [x] task\n* star\n+ plus\n',
  '```js\ncode\n```\n~~~\ntilde\n~~~\n    indented\n\tand tab\n',
  '| a | b |\n|:-|-:|\n| 1 | 2 |\n| 3 |\n',
  '<div>\nhtml *block*\n</div>\n\n<!-- comment -->\n\n<script>x</script>\n',
  '[ref]: http://x "title"\n[ref]\n\n[other]:\n  <http://y>\n',
  'para\n    still para\n***\nafter\n',
  '    \n\n   \n# heading after blanks\n',
  'a  \nb\\\nc\n\n> [!NOTE]\n> callout\n',
  `${'- item\n'.repeat(50)}\n${'| x |\n|---|\n| y |\n\n'.repeat(20)}`,
];

// Real documents found on this machine, so the comparison is not only
// against hand-made cases.
function realDocuments() {
  const found = [];
  const walk = (dir, depth) => {
    if (depth > 6 || found.length >= 150) return;
    let entries;
    try { entries = readdirSync(dir, { withFileTypes: true }); } catch { return; }
    for (const entry of entries) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path, depth + 1);
      else if (/\.md$/i.test(entry.name) && found.length < 150) found.push(path);
    }
  };
  walk(join(root, 'node_modules'), 0);
  for (const big of ['/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md']) if (existsSync(big)) found.push(big);
  return found.filter((path) => statSync(path).size < 2e6).map((path) => [path, readFileSync(path, 'utf8')]);
}

test('only anchored block rules with counted groups become sticky, once', () => {
  const marked = loadMarked();
  const swapped = applyStickyRules(marked);
  assert.ok(swapped >= 20, `swapped ${swapped}`);
  assert.equal(applyStickyRules(marked), 0);
  const gfm = marked.Lexer.rules.block.gfm;
  for (const name of ['hr', 'heading', 'fences', 'list', 'blockquote', 'table', 'paragraph']) assert.ok(gfm[name].sticky, name);
  assert.ok(!gfm.text.sticky && !gfm.newline.sticky, 'rules without counted groups are left alone');
  assert.equal(gfm.lheading.exec('Title\n===\n')?.[1], 'Title');
  assert.equal(gfm.lheading.exec('Title\n\n===\n'), null);
  assert.equal(needsSticky(/^a{2}|b{2}/), false, 'an unanchored alternative is left alone');
  assert.equal(needsSticky(/^a{2}/m), false, 'multi-line patterns are left alone');
  assert.equal(needsSticky(/^(?:a|b){2}|^c/), true);
});

test('patched and unpatched library give byte-identical HTML', () => {
  const plain = loadMarked();
  const sticky = loadMarked();
  applyStickyRules(sticky);
  const docs = [...FIXTURES.map((md, i) => [`fixture ${i}`, md]), ...realDocuments()];
  assert.ok(docs.length > FIXTURES.length, 'real documents were found');
  for (const options of [{ gfm: true }, { gfm: false }, { pedantic: true, gfm: false }]) {
    for (const [name, md] of docs) {
      assert.equal(sticky.parse(md, options), plain.parse(md, options), `${name} ${JSON.stringify(options)}`);
    }
  }
});
