// Every declaration of the page's own style sheets is kept by the engine: a
// rule the engine cannot parse is dropped without a word, and the look it
// carried is simply gone for the reader.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setup, openPage } from './harness.mjs';

const PAGE_ROOT = fileURLToPath(new URL('../../page/', import.meta.url));

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// Declarations this engine drops that stay, by file and text, each with its
// reason. (A standard name beside its kept -webkit- twin, and what is inside
// an @supports block this engine fails, are for the other engine already.)
const DELIBERATE = [
  { file: 'reading-themes.css', text: 'ascent-override: 88%', reason: 'WebKit has no metric overrides; the CJK face keeps its own ascent, size-adjust still applies' },
  { file: 'reading-themes.css', text: 'descent-override: 12%', reason: 'as ascent-override' },
  { file: 'reading-themes.css', text: 'user-select: none', reason: 'needs its -webkit- twin; left to the branch that reworks this sheet\'s academic and screenplay rules' },
];

// The page's style sheets: all of page/ but the vendored libraries.
function sheets(dir = PAGE_ROOT) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'vendor' ? [] : sheets(path);
    return entry.name.endsWith('.css') ? [relative(PAGE_ROOT, path)] : [];
  });
}

// The source's rules as a tree: each block with its prelude and the
// declarations written in it, each with its line.
function parseSource(text) {
  const root = { prelude: '', declarations: [], children: [] };
  const stack = [root];
  let chunk = '';
  let chunkLine = 1;
  let line = 1;
  let depth = 0;
  const take = () => { const value = chunk.trim(); chunk = ''; return value; };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      line += (text.slice(i, end).match(/\n/g) || []).length;
      i = end + 1;
      continue;
    }
    if (!chunk.trim()) chunkLine = line;
    if (c === '\n') line++;
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < text.length && text[j] !== c) j += text[j] === '\\' ? 2 : 1;
      chunk += text.slice(i, j + 1);
      i = j;
      continue;
    }
    if (c === '(') depth++;
    if (c === ')') depth--;
    if (depth > 0) { chunk += c; continue; }
    if (c === '{') {
      const block = { prelude: take(), line: chunkLine, declarations: [], children: [] };
      stack.at(-1).children.push(block);
      stack.push(block);
    } else if (c === ';' || c === '}') {
      const statement = take();
      const colon = statement.indexOf(':');
      if (statement && !statement.startsWith('@') && colon > 0 && stack.length > 1) {
        const property = statement.slice(0, colon).trim();
        const value = statement.slice(colon + 1).replace(/!\s*important\s*$/i, '').trim();
        stack.at(-1).declarations.push({ property, value, line: chunkLine, text: statement });
      }
      if (c === '}') stack.pop();
    } else {
      chunk += c;
    }
  }
  return root;
}

// The engine's rules as the same tree: prelude, the names its declarations
// set, and the rules within.
function parsedInEngine(page, text) {
  return page.evaluate((text) => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(text);
    const walk = (rules) => [...rules].flatMap((rule) => {
      if (rule.constructor.name === 'CSSNestedDeclarations') return [{ nested: true, names: [...rule.style] }];
      let prelude;
      if (rule instanceof CSSStyleRule) prelude = rule.selectorText;
      else if (rule instanceof CSSKeyframeRule) prelude = rule.keyText;
      else if (rule instanceof CSSKeyframesRule) prelude = `@keyframes ${rule.name}`;
      else if (rule instanceof CSSFontFaceRule) prelude = '@font-face';
      else if (rule instanceof CSSPageRule) prelude = `@page ${rule.selectorText}`;
      else if (window.CSSCounterStyleRule && rule instanceof CSSCounterStyleRule) prelude = `@counter-style ${rule.name}`;
      else if (rule instanceof CSSSupportsRule) prelude = `@supports ${rule.conditionText}`;
      else if (rule.conditionText !== undefined) prelude = `@${rule.constructor.name.replace(/^CSS|Rule$/g, '').toLowerCase()} ${rule.conditionText}`;
      else prelude = rule.cssText.split('{')[0];
      const names = rule.style ? [...rule.style] : [];
      if (window.CSSCounterStyleRule && rule instanceof CSSCounterStyleRule) {
        names.push(...['system', 'symbols', 'additiveSymbols', 'negative', 'prefix', 'suffix', 'range', 'pad', 'speakAs', 'fallback']
          .filter((name) => rule[name]).map((name) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)));
      }
      if (window.CSSPropertyRule && rule instanceof CSSPropertyRule) {
        prelude = `@property ${rule.name}`;
        names.push(...[['syntax', rule.syntax], ['inherits', String(rule.inherits)], ['initial-value', rule.initialValue]]
          .filter(([, value]) => value).map(([name]) => name));
      }
      const children = rule.cssRules ? walk(rule.cssRules) : [];
      // Declarations after nested rules belong to the rule itself.
      for (const child of children.filter((c) => c.nested)) names.push(...child.names);
      // A block for other engines only: what is in it need not be kept here.
      const elsewhere = rule instanceof CSSSupportsRule && !CSS.supports(rule.conditionText);
      return [{ prelude, names, elsewhere, children: children.filter((c) => !c.nested) }];
    });
    return walk(sheet.cssRules);
  }, text);
}

// Preludes compared as the engine writes them back: without spaces, quotes,
// the nesting '&' and the '*' before a pseudo-element it may add or drop,
// and with keyframe keywords as percentages.
const norm = (prelude) => prelude.toLowerCase()
  .replace(/^@(media|supports|container|layer)\b/, '@$1 ')
  .replace(/\bfrom\b/g, '0%').replace(/\bto\b/g, '100%').replace(/(\d+\.\d+)%/g, (_, n) => `${Number(Number(n).toFixed(4))}%`)
  .replace(/["'\s]/g, '').replace(/\*(?=:)/g, '').replace(/(^|,)&(?=[^\w-])/g, '$1').replace(/^&/, '');

// A descriptor (of @font-face, @page, @property...) is kept when the rule
// lists it, or its longhands; a property when the rule sets one of the
// longhands the engine expands it to on its own.
function kept(declaration, names, expanded) {
  if (!expanded) {
    const name = declaration.property.toLowerCase();
    return names.includes(name) || names.some((n) => n.startsWith(`${name}-`));
  }
  return expanded.some((name) => names.includes(name));
}

// Every declaration of `source` the engine lost, with where it was written.
function dropped(file, source, engine, expansions) {
  const lost = [];
  const visit = (block, rules, elsewhere) => {
    const used = new Set();
    for (const child of block.children) {
      const key = norm(child.prelude);
      const match = rules.find((rule) => !used.has(rule) && norm(rule.prelude) === key);
      if (match) used.add(match);
      const away = elsewhere || !!match?.elsewhere;
      const gone = (declaration, why) => { if (!away) lost.push(`${file}:${declaration.line}: ${declaration.text} (${why})`); };
      const isKept = (declaration) => {
        const expanded = expansions[`${declaration.property}:${declaration.value}`];
        if (expanded && !expanded.length) return 'not parsed';
        if (!match) return `rule '${child.prelude}' dropped`;
        return kept(declaration, match.names, expanded) ? '' : 'not parsed here';
      };
      for (const declaration of child.declarations) {
        const why = isKept(declaration);
        // A standard name beside the engine's prefixed twin, which it keeps.
        const twin = child.declarations.find((d) => d.property === `-webkit-${declaration.property}`);
        if (why && !(twin && !isKept(twin))) gone(declaration, why);
      }
      if (!match && !away && !child.declarations.length && !child.children.length) lost.push(`${file}:${child.line}: rule '${child.prelude}' dropped`);
      visit(child, match ? match.children : [], away);
    }
  };
  visit(source, engine, false);
  return lost;
}

// A value with its var() references replaced by what the sheets first set
// them to: a declaration with var() is taken at parse time whatever it
// holds, and dropped only when the page is drawn.
function substitute(value, custom, depth = 0) {
  if (depth > 8 || !value.includes('var(')) return value;
  const replaced = value.replace(/var\(\s*(--[\w-]+)\s*(?:,((?:[^()]|\([^()]*\))*))?\)/g,
    (all, name, fallback) => custom.get(name) ?? (fallback !== undefined ? fallback.trim() : all));
  return replaced === value ? value : substitute(replaced, custom, depth + 1);
}

test('the engine keeps every declaration of the page\'s style sheets', async () => {
  const { page, context } = await openPage(env);
  const files = sheets();
  const custom = new Map();
  const gather = (block) => {
    for (const d of block.declarations) if (d.property.startsWith('--') && !custom.has(d.property)) custom.set(d.property, d.value);
    block.children.forEach(gather);
  };
  for (const file of files) gather(parseSource(readFileSync(join(PAGE_ROOT, file), 'utf8')));
  assert.ok(files.includes('reading-themes.css') && files.includes('annotations/annotations.css'), 'the sheets are found');
  const lost = [];
  for (const file of files) {
    const text = readFileSync(join(PAGE_ROOT, file), 'utf8');
    const source = parseSource(text);
    // Properties of style rules: the longhands the engine sets for each
    // written pair on its own (none: it cannot parse it).
    const pairs = [];
    const collect = (block, inDescriptors) => {
      const descriptors = inDescriptors || /^@(font-face|counter-style|page|property)/i.test(block.prelude);
      if (!descriptors) for (const d of block.declarations) pairs.push([d.property, d.value, substitute(d.value, custom)]);
      for (const child of block.children) collect(child, descriptors);
    };
    collect(source, false);
    const expansions = Object.fromEntries(await page.evaluate((pairs) => pairs.map(([property, value, resolved]) => {
      const names = (text) => {
        const style = document.createElement('div').style;
        style.setProperty(property, text);
        return [...style];
      };
      return [`${property}:${value}`, names(resolved).length ? names(value) : []];
    }), pairs));
    lost.push(...dropped(file, source, await parsedInEngine(page, text), expansions));
  }
  const unexpected = lost.filter((line) => !DELIBERATE.some(({ file, text }) => line.startsWith(`${file}:`) && line.includes(text)));
  assert.deepEqual(unexpected, [], `declarations the engine drops:\n${unexpected.join('\n')}`);
  await context.close();
});

// A `:has()` that looks at a later sibling makes WebKit match every earlier
// sibling again on each change of a class the argument names: marking the
// blocks of a long document then takes time in the square of its length.
test('no selector of the page\'s sheets looks at a later sibling through :has()', () => {
  const found = [];
  const visit = (file, block) => {
    if (/:has\(\s*[+~]/.test(block.prelude)) found.push(`${file}:${block.line}: ${block.prelude}`);
    for (const child of block.children) visit(file, child);
  };
  for (const file of sheets()) visit(file, parseSource(readFileSync(join(PAGE_ROOT, file), 'utf8')));
  assert.deepEqual(found, []);
});
