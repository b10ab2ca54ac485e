// The JavaScriptCore workarounds (sticky block rules, inline searches that
// jump between start characters, small link tables per inline run) must not
// change a single byte of the library's output: compare a patched and an
// unpatched copy of the shipped library, each in its own realm.
import { test } from './harness.mjs';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { applyStickyRules, applyInlineSearches, needsSticky } from '../../page/render/marked-sticky.js';
import { applyReferenceLexer, bracketLabels } from '../../page/render/marked-refs.js';
import { SHAPES } from '../../bench/fixtures.mjs';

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
  // Link references: folded labels, used before their definition, first
  // definition wins, definitions inside containers, escaped brackets.
  '[Foo  Bar]\n\n[FOO\nBAR]\n\n![Foo Bar] [x][Foo Bar]\n\n[foo bar][] [nope]\n\n[foo bar]: /u "T"\n[Foo Bar]: /second\n',
  '> [q]: /q\n\n- [l]: /l\n\n[q] [l] [Q]\n',
  '[a\\]b]: /ab\n[c\\[d]: /cd\n[d]: /d\n\n[a\\]b] \\[a\\]b] [c\\[d] [c\\[d][] [b\\[d]\n',
  // Masking: emphasis across reference links and inline links.
  '[*a*]: /a\n[b]: /b\n\n*foo [*a*] bar* **[x**][b] **c** _[y_](/u)_ *[z*][nope]\n',
  '[a [b] c](/u) [a [b][] c] `[b]` <span>[b]</span> [b](/x)\n\n[b]: /b\n',
  '| [r] | \\| [s\\|t] |\n|---|---|\n| [r][] | ==[r]== |\n\n[r]: /r\n[s|t]: /s\n',
  '# [h]\n\nSetext [h]\n---\n\n[h]: /h\n',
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
  found.push(['generated changelog', SHAPES.changelog(120000)], ['generated references', SHAPES.refs(40000)], ['generated mix', SHAPES.mixed(40000)]);
  for (const big of ['/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md']) if (existsSync(big)) found.push(big);
  return found.map((entry) => (Array.isArray(entry) ? entry : [entry, statSync(entry).size < 2e6 ? readFileSync(entry, 'utf8') : '']))
    .filter(([, md]) => md);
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
  applyInlineSearches(sticky);
  applyReferenceLexer(sticky);
  const docs = [...FIXTURES.map((md, i) => [`fixture ${i}`, md]), ...realDocuments()];
  assert.ok(docs.length > FIXTURES.length, 'real documents were found');
  for (const options of [{ gfm: true }, { gfm: false }, { pedantic: true, gfm: false }]) {
    for (const [name, md] of docs) {
      assert.equal(sticky.parse(md, options), plain.parse(md, options), `${name} ${JSON.stringify(options)}`);
    }
  }
});

test('bracketed labels are found raw and folded, escapes kept', () => {
  const cases = [
    ['[A  b] x', ['A  b', 'a b']],
    ['[a\\]b] [c', ['a\\]b', 'a\\]b']],
    ['[[x]] [] ![y]', ['x', 'x', 'y', 'y']],
    ['no brackets', []],
  ];
  for (const [text, labels] of cases) assert.deepEqual(bracketLabels(text), labels, text);
});
