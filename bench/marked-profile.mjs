// Where marked spends its time inside WebKitGTK's JavaScriptCore: every rule
// of the library's block and inline tables is timed on its own (the page's
// sticky-rule workaround applied, as the program runs it), and the rest of
// the parse is shown as "outside the rules".
//
//   xvfb-run -a bash -c 'WebKitWebDriver --port=4455 & W=$!; sleep 1; node bench/marked-profile.mjs FILE.md [--plain]; kill $W'
import { existsSync, readFileSync } from 'node:fs';
import { BINARY, openPageInMiniBrowser } from './minibrowser.mjs';

const args = process.argv.slice(2);
const plainOnly = args.includes('--plain');
const FILE = args.find((a) => !a.startsWith('--'));
if (!FILE || !existsSync(FILE) || !existsSync(BINARY)) {
  console.error(`usage: node bench/marked-profile.mjs FILE.md (needs ${BINARY})`);
  process.exit(1);
}

const page = await openPageInMiniBrowser(1800000);
const { driver } = page;
try {
  const md = readFileSync(FILE, 'utf8');
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const [md, plainOnly] = [arguments[0], arguments[1]];
      const source = await (await fetch('vendor/marked.min.js')).text();
      const g = {}; new Function('globalThis', source)(g);
      const lib = g.marked;
      const sticky = await import('./render/marked-sticky.js');
      const refs = await import('./render/marked-refs.js').catch(() => null);
      if (!plainOnly) { sticky.applyStickyRules(lib); refs?.applyReferenceLexer?.(lib); }
      const spent = {};
      const calls = {};
      for (const [level, groups] of Object.entries(lib.Lexer.rules)) {
        for (const rules of Object.values(groups)) {
          for (const [name, rule] of Object.entries(rules)) {
            if (!(rule instanceof RegExp)) continue;
            const key = level + '.' + name;
            const exec = rule.exec;
            rule.exec = function timed(text) {
              const t = performance.now();
              try { return exec.call(this, text); } finally {
                spent[key] = (spent[key] || 0) + performance.now() - t;
                calls[key] = (calls[key] || 0) + 1;
              }
            };
          }
        }
      }
      const t = performance.now();
      lib.parse(md);
      const total = performance.now() - t;
      done({ total, spent, calls, agent: navigator.userAgent });
    })().catch((error) => done({ error: String(error) + error.stack }));
  `, md, plainOnly);
  if (result.error) throw new Error(result.error);
  const rows = Object.entries(result.spent).sort((a, b) => b[1] - a[1]);
  const inRules = rows.reduce((sum, [, ms]) => sum + ms, 0);
  console.log(`${FILE} (${Math.round(md.length / 1024)} KB), ${plainOnly ? 'library as shipped' : 'with the page\'s workarounds'}: ${Math.round(result.total)} ms`);
  for (const [key, ms] of rows.slice(0, 12)) console.log(`  ${key.padEnd(32)} ${String(Math.round(ms)).padStart(7)} ms  ${result.calls[key]} calls`);
  console.log(`  ${'outside the rules'.padEnd(32)} ${String(Math.round(result.total - inRules)).padStart(7)} ms`);
} finally {
  await page.close();
}
