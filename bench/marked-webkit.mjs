// Markdown parse time inside WebKitGTK's JavaScriptCore (MiniBrowser driven
// through WebKitWebDriver): the shipped library as is, with sticky block
// rules, with the setext-heading pre-check as well, and with the lexer that
// gives each inline run its own small table of link definitions, and with
// the inline searches jumping between start characters; each output
// is compared with the unpatched one.
//
//   xvfb-run -a bash -c 'WebKitWebDriver --port=4455 & W=$!; sleep 1; node bench/marked-webkit.mjs [file.md]; kill $W'
import { existsSync, readFileSync } from 'node:fs';
import { BINARY, openPageInMiniBrowser } from './minibrowser.mjs';

const FILE = process.argv[2] || '/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md';
if (!existsSync(FILE) || !existsSync(BINARY)) {
  console.error(`Needs ${FILE} and ${BINARY}`);
  process.exit(1);
}

const page = await openPageInMiniBrowser(900000);
const { driver } = page;
try {
  const md = readFileSync(FILE, 'utf8');
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const md = arguments[0];
      const source = await (await fetch('vendor/marked.min.js')).text();
      const load = () => { const g = {}; new Function('globalThis', source)(g); return g.marked; };
      const { applyStickyRules, applyInlineSearches } = await import('./render/marked-sticky.js');
      const { applyReferenceLexer } = await import('./render/marked-refs.js');
      const plain = load(), sticky = load(), full = load(), refs = load(), searches = load();
      applyStickyRules(sticky);
      applyStickyRules(full);
      applyStickyRules(refs);
      applyReferenceLexer(refs);
      applyStickyRules(searches);
      applyReferenceLexer(searches);
      applyInlineSearches(searches);
      for (const rules of Object.values(sticky.Lexer.rules.block)) if (rules.lheading) rules.lheading.mayMatch = null;
      const reference = plain.parse(md);
      const times = { plain: [], sticky: [], full: [], refs: [], searches: [] };
      let identical = true;
      for (let run = 0; run < 3; run += 1) {
        for (const [name, lib] of [['sticky', sticky], ['full', full], ['refs', refs], ['searches', searches]]) {
          const t = performance.now();
          identical = identical && lib.parse(md) === reference;
          times[name].push(performance.now() - t);
        }
      }
      const t = performance.now();
      plain.parse(md);
      times.plain.push(performance.now() - t);
      done({ times, identical, agent: navigator.userAgent });
    })().catch((error) => done({ error: String(error) }));
  `, md);
  if (result.error) throw new Error(result.error);
  const median = (values) => Math.round([...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]);
  console.log(`${FILE} (${Math.round(md.length / 1024)} KB) in ${result.agent}`);
  console.log(`  library as shipped:          ${median(result.times.plain)} ms (one run)`);
  console.log(`  sticky block rules:          ${median(result.times.sticky)} ms`);
  console.log(`  + setext-heading pre-check:  ${median(result.times.full)} ms`);
  console.log(`  + small link tables:         ${median(result.times.refs)} ms`);
  console.log(`  + inline searches by start:  ${median(result.times.searches)} ms`);
  console.log(`  output identical: ${result.identical}`);
} finally {
  await page.close();
}
