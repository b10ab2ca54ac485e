// How the page's areas reach each other. Modules import downward only: a
// circle among them fails here, named file by file. A call by name must
// name a listed call point, and under test one that somebody provides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { provide, provided, hook } from '../../page/core/hooks.js';

const PAGE = resolve(dirname(fileURLToPath(import.meta.url)), '../../page');
const IMPORT = /^\s*(?:import|export)\s+(?:[^'";]*?\sfrom\s*)?['"]([^'"]+)['"]/gm;

function modules(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return modules(path);
    return /\.m?js$/.test(entry.name) ? [path] : [];
  });
}

export function importsOf(file, source) {
  return [...source.matchAll(IMPORT)].map((m) => m[1]).filter((target) => target.startsWith('.'))
    .map((target) => resolve(dirname(file), target));
}

// The circles met walking the imports depth first (at least one wherever
// there is any), each as its files, the first repeated at the end.
export function circles(graph) {
  const found = [];
  const done = new Set();
  const path = [];
  const visit = (file) => {
    const at = path.indexOf(file);
    if (at >= 0) {
      found.push([...path.slice(at), file]);
      return;
    }
    if (done.has(file)) return;
    path.push(file);
    for (const next of graph.get(file) || []) visit(next);
    path.pop();
    done.add(file);
  };
  for (const file of graph.keys()) visit(file);
  return found;
}

test('finds a circle, and only the circle', () => {
  const graph = new Map([['a', ['b']], ['b', ['c', 'd']], ['c', ['a']], ['d', []], ['e', ['e']]]);
  assert.deepEqual(circles(graph), [['a', 'b', 'c', 'a'], ['e', 'e']]);
  assert.deepEqual(circles(new Map([['a', ['b', 'c']], ['b', ['c']], ['c', []]])), []);
});

test('reads static imports and re-exports, not what only looks like one', () => {
  const source = [
    "import { a } from './a.js';",
    "import {\n  b,\n  c,\n} from '../b.js';",
    "import './c.js';",
    "export { d } from './d.js';",
    "import { x } from 'external';",
    "  // the text imports from './e.js'",
  ].join('\n');
  assert.deepEqual(importsOf('/p/q/m.js', source), ['/p/q/a.js', '/p/b.js', '/p/q/c.js', '/p/q/d.js']);
});

test('no module in the page imports itself through others', () => {
  const graph = new Map(modules(PAGE).map((file) => [file, importsOf(file, readFileSync(file, 'utf8'))]));
  const named = circles(graph).map((circle) => circle.map((file) => relative(PAGE, file)).join(' -> '));
  assert.deepEqual(named, []);
});

test('a call point must be listed, and provided when the harness asks', () => {
  assert.throws(() => hook('noSuchPoint'), /noSuchPoint/);
  assert.throws(() => provide('noSuchPoint', () => 1), /noSuchPoint/);
  assert.throws(() => provided('noSuchPoint'), /noSuchPoint/);
  globalThis.__QUORVALE_STRICT_HOOKS__ = true;
  try {
    assert.throws(() => hook('decorateStart'), /Nobody provides decorateStart/);
  } finally {
    delete globalThis.__QUORVALE_STRICT_HOOKS__;
  }
  assert.equal(hook('decorateStart'), undefined);
  provide('decorateStart', (a, b) => a + b);
  assert.equal(hook('decorateStart', 2, 3), 5);
});
