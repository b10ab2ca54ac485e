// Generated Markdown documents for the benchmarks (large files are made, never
// kept in the repository). Every generator is deterministic and answers text
// of about `bytes` bytes.
//
//   node bench/fixtures.mjs SHAPE BYTES > file.md
//   shapes: changelog (reference-heavy), prose, headings, lists, mixed,
//           script, paragraph, refs, nested

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { Marked } from 'marked';
import { applyReferenceLexer } from '../page/render/marked-refs.js';

// A small deterministic generator, so that runs compare the same text.
function words(seed) {
  const pool = ['parser', 'render', 'window', 'fix', 'update', 'stream', 'buffer', 'module', 'crash', 'when',
    'the', 'a', 'of', 'in', 'with', 'handle', 'support', 'remove', 'add', 'deprecate', 'http', 'cache',
    'timer', 'worker', 'file', 'path', 'test', 'docs', 'error', 'option', 'flag', 'memory', 'leak'];
  let x = seed * 2654435761 % 4294967296;
  return (n) => {
    const out = [];
    for (let i = 0; i < n; i += 1) {
      x = (x * 1103515245 + 12345) % 2147483648;
      out.push(pool[x % pool.length]);
    }
    return out.join(' ');
  };
}

function fill(bytes, part) {
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; i += 1) {
    const piece = part(i);
    out.push(piece);
    size += piece.length + 2;
  }
  return out;
}

// Releases of bullet points citing pull requests and authors by reference;
// each release's definitions follow it, and the compare links gather at the
// end (half the citations are inline links; about one definition per 300 bytes).
function changelog(bytes) {
  const w = words(1);
  const releases = fill(bytes * 0.97, (r) => {
    const version = `${20 - Math.floor(r / 40)}.${r % 40}.0`;
    const lines = [`## [${version}] - 2024-${String((r % 12) + 1).padStart(2, '0')}-01`, '', '### Fixed', ''];
    const defs = [];
    for (let i = 0; i < 8; i += 1) {
      const pr = r * 8 + i + 1000;
      if (i % 2) {
        lines.push(`- **${w(1)}**: ${w(9)} ([#${pr}](https://example.org/project/pull/${pr})) \`${w(1)}()\``);
      } else {
        lines.push(`- **${w(1)}**: ${w(9)} ([#${pr}]) by [@user${pr % 97}] \`${w(1)}()\``);
        defs.push(`[#${pr}]: https://example.org/project/pull/${pr}`);
      }
    }
    lines.push('', '### Changed', '', `- ${w(14)}, see [the notes][notes-${r}] and *${w(2)}*.`, '');
    defs.push(`[notes-${r}]: https://example.org/notes/${r} "Notes ${r}"`);
    return [...lines, ...defs].join('\n');
  });
  const users = Array.from({ length: 97 }, (_, i) => `[@user${i}]: https://example.org/user${i}`);
  return `# Changelog\n\n${releases.join('\n\n')}\n\n${users.join('\n')}\n`;
}

function prose(bytes) {
  const w = words(2);
  return fill(bytes, (i) => (i % 9 === 0 ? `## Section ${i}` : `${w(40)}, with *${w(2)}* and \`${w(1)}\`.`)).join('\n\n');
}

function headings(bytes) {
  return fill(bytes, (i) => `${'#'.repeat((i % 6) + 1)} Heading ${i}`).join('\n\n');
}

function lists(bytes) {
  const w = words(3);
  return fill(bytes, (i) => `${i % 5 === 0 ? `### List ${i}\n\n` : ''}- ${w(8)}\n  - ${w(6)}\n  - ${w(6)}\n- [x] ${w(5)}`).join('\n\n');
}

// A bit of every kind of block: tables, code, quotes, math, footnotes.
function mixed(bytes) {
  const w = words(4);
  const kinds = [
    (i) => `## Part ${i}`,
    () => `${w(30)}[^n1] and $x^2$.`,
    () => `| a | b |\n|---|---|\n| ${w(2)} | ${w(3)} |\n| ${w(1)} | ${w(2)} |`,
    () => `\`\`\`js\nconst ${w(1).replace(/\W/g, '')} = ${JSON.stringify(w(3))};\n\`\`\``,
    () => `> [!NOTE]\n> ${w(12)}`,
    () => `$$\n\\int_0^1 x\\,dx\n$$`,
  ];
  return `${fill(bytes, (i) => kinds[i % kinds.length](i)).join('\n\n')}\n\n[^n1]: ${w(6)}\n`;
}

// A script: scene headings, action, cues with parentheticals and lines (the
// blocks the reader marks with screenplay roles in every theme).
function script(bytes) {
  const w = words(5);
  return `${fill(bytes, (i) => [
    `## ${i + 1}. ${i % 2 ? 'EXT' : 'INT'}. ${w(2).toUpperCase()} - NIGHT`,
    `${w(40)}.`,
    `**${['ANN', 'BEN', 'CLEO'][i % 3]}**`,
    '(quietly)',
    `${w(14)}.`,
    `**${['BEN', 'CLEO', 'ANN'][i % 3]}**: ${w(9)}.`,
  ].join('\n\n')).join('\n\n')}\n`;
}

// Bad input: one enormous paragraph; link references only; deep nesting.
const paragraph = (bytes) => fill(bytes, () => 'word ').join('').slice(0, bytes);
const refs = (bytes) => {
  const defs = fill(bytes / 2, (i) => `[r${i}]: https://example.org/${i}`);
  return `${defs.map((_, i) => `See [r${i}].`).join('\n\n')}\n\n${defs.join('\n')}\n`;
};
const nested = (bytes) => {
  const one = Array.from({ length: 5000 }, (_, d) => `${'  '.repeat(d)}- level ${d}`).join('\n');
  return fill(bytes, () => one).join('\n\n');
};

export const SHAPES = { changelog, prose, headings, lists, mixed, script, paragraph, refs, nested };

// Real documents kept for the benchmarks (BENCH_DOCS, else the shared folder).
const DOCS_DIR = process.env.BENCH_DOCS || '/work/shared/bench-docs';
const realDocs = () => readdirSync(DOCS_DIR).filter((name) => /\.md$/.test(name) && name !== 'README.md').sort()
  .map((name) => `${DOCS_DIR}/${name}`);

// The real documents joined one after another, over and over, to about `bytes`.
function joinedDocs(bytes) {
  const texts = realDocs().map((path) => readFileSync(path, 'utf8'));
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; i += 1) {
    const text = texts[i % texts.length];
    out.push(text);
    size += text.length + 2;
  }
  return out.join('\n\n');
}

// A benchmark's documents from its arguments: files, `docs` (every real
// document), `joined:BYTES` (the real documents joined), or generated shapes
// written SHAPE:BYTES; `fallback` when none is given (a real changelog of
// about 1 MB). Answers [name, text] pairs, or ends the process with a usage
// line naming `script`.
export function readInputs(args, script, fallback = '/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md') {
  return (args.length ? args : [fallback]).flatMap((arg) => {
    if (arg === 'docs') return realDocs().map((path) => [path, readFileSync(path, 'utf8')]);
    const [shape, bytes] = arg.split(':');
    if (shape === 'joined' && Number(bytes) > 0) return [[arg, joinedDocs(Number(bytes))]];
    if (SHAPES[shape] && Number(bytes) > 0) return [[arg, SHAPES[shape](Number(bytes))]];
    if (!existsSync(arg)) {
      console.error(`usage: node bench/${script} [FILE.md | docs | joined:BYTES | ${Object.keys(SHAPES).join('|')}:BYTES ...]`);
      process.exit(2);
    }
    return [[arg, readFileSync(arg, 'utf8')]];
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [shape, bytes] = process.argv.slice(2);
  if (!SHAPES[shape] || !(Number(bytes) > 0)) {
    console.error(`usage: node bench/fixtures.mjs ${Object.keys(SHAPES).join('|')} BYTES`);
    process.exit(2);
  }
  process.stdout.write(SHAPES[shape](Number(bytes)));
}

let floorMarked = null;

// The library's own HTML of `text`, for the floors. Unchanged, the library
// lists every defined label for each run of inline text, which on a
// reference-heavy text of a few megabytes takes minutes even in Node; the
// reader's reference lexer gives the same HTML in a second.
export function floorHtml(text) {
  if (!floorMarked) {
    floorMarked = new Marked();
    applyReferenceLexer(floorMarked);
  }
  return floorMarked.parse(text);
}
