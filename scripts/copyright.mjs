// Writes the Debian package's machine-readable copyright file: one paragraph
// for each package the page bundles, with the version and licence that
// package-lock.json pins and the copyright lines of the package's own files.
// The bundled files are the ones scripts/vendor.mjs copies, so a library
// added there is listed here too. Usage: node scripts/copyright.mjs OUTPUT
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FILES, FOLDERS } from './vendored.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8')).packages;

// Built into one file together with everything they depend on.
const BUNDLES_ITS_DEPENDENCIES = new Set(['mermaid']);
// Files of the page made from a package by another script than vendor.mjs.
const GENERATED = [['@iconify-json/solar', ['page/icons/glyphs.js', 'page/icons/icons.js',
  'page/vendor/Reicon-LICENSE.txt', 'page/vendor/Reicon-NOTICE.txt']]];
// The lockfile records no licence for these; their licence files are these texts.
const LICENSE_NOT_IN_LOCKFILE = { khroma: 'MIT' };

const entry = (name) => {
  const found = lock[`node_modules/${name}`];
  if (!found) throw new Error(`${name} is not in package-lock.json`);
  return found;
};
const packageOf = (path) => path.split('/').slice(0, path.startsWith('@') ? 2 : 1).join('/');

function licenseOf(name) {
  const spdx = entry(name).license ?? LICENSE_NOT_IN_LOCKFILE[name];
  if (!spdx) throw new Error(`no licence known for ${name}`);
  // SPDX "(A OR B)" is written "A or B" here.
  return spdx.replace(/^\((.*)\)$/, '$1').replace(/ OR /g, ' or ').replace(/ AND /g, ' and ');
}

// Copyright lines from the package's licence files and the heads of the
// files taken from it; else its author; else its authors, unnamed.
function holdersOf(name, files = []) {
  const dir = join(modules, name);
  const texts = readdirSync(dir).filter((f) => /^(licen[cs]e|copying|notice)/i.test(f))
    .map((f) => readFileSync(join(dir, f), 'utf8'));
  for (const f of files) texts.push(readFileSync(join(modules, f), 'utf8').slice(0, 2000));
  const holders = new Set();
  for (const text of texts) {
    // Font licences name several files on one line: "A.ttf: Copyright …".
    for (const line of text.split(/\n|\s\S+\.[ot]tf:\s/)) {
      const stated = /^\W*copyright\s*(?:\(c\)|©)?\s*(\d{4}.*)$/i.exec(line) || /\|\s*\(c\)\s*([^|*]+?)\s*\|/i.exec(line);
      if (stated) holders.add(stated[1].trim());
    }
  }
  if (holders.size) return [...holders];
  const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  const info = existsSync(join(dir, 'info.json')) ? JSON.parse(readFileSync(join(dir, 'info.json'), 'utf8')) : {};
  const author = pkg.author ?? info.author;
  return [author ? (typeof author === 'string' ? author : author.name) : `the ${name} authors`];
}

function dependencyClosure(name, seen = new Set()) {
  if (seen.has(name)) return seen;
  seen.add(name);
  for (const dependency of Object.keys(entry(name).dependencies ?? {})) {
    // Type declarations only: nothing of them reaches a bundle.
    if (!dependency.startsWith('@types/')) dependencyClosure(dependency, seen);
  }
  return seen;
}

// DEP-5 joins a choice and a conjunction as "A or B, and C and D".
function combined(licenses) {
  const unique = [...new Set(licenses)].sort();
  const choices = unique.filter((l) => l.includes(' or '));
  const plain = unique.filter((l) => !l.includes(' or '));
  return [...choices, plain.join(' and ')].filter(Boolean).join(', and ');
}

const field = (name, lines) => `${name}: ${lines[0]}${lines.slice(1).map((l) => `\n ${l}`).join('')}`;

// package -> files of the page that come from it
const files = new Map();
const sources = new Map();
const add = (name, path, source) => {
  if (!files.has(name)) { files.set(name, []); sources.set(name, []); }
  files.get(name).push(path);
  if (source) sources.get(name).push(source);
};
for (const [from, to] of FILES) {
  if (from.startsWith('..')) continue;  // the project's own
  add(packageOf(from), `page/vendor/${to}`, from);
}
for (const [from, to] of FOLDERS) add(packageOf(from), `page/vendor/${to}/*`);
for (const [name, paths] of GENERATED) for (const path of paths) add(name, path);

const paragraphs = [[
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
  'Upstream-Name: Quorvale',
  'Upstream-Contact: Quorvale <support@quorvale.app>',
  field('Comment', ['The page every window shows bundles the libraries and fonts below. Written by',
    'scripts/copyright.mjs from the versions and licences package-lock.json pins.']),
].join('\n'), [
  'Files: *',
  'Copyright: 2026 Quorvale',
  'License: Quorvale',
].join('\n')];

const used = new Set(['Quorvale']);
for (const [name, paths] of [...files].sort(([a], [b]) => a.localeCompare(b))) {
  const members = BUNDLES_ITS_DEPENDENCIES.has(name) ? [...dependencyClosure(name)].sort() : [name];
  const holders = new Set();
  const licenses = [];
  for (const member of members) {
    for (const h of holdersOf(member, member === name ? sources.get(name) : [])) holders.add(h);
    licenses.push(licenseOf(member));
  }
  const license = combined(licenses);
  for (const part of license.split(/,? and | or /)) used.add(part);
  const comment = members.length > 1
    ? ['Built into one file with the packages it depends on:',
      ...members.map((m) => `${m} ${entry(m).version} (${licenseOf(m)})`)]
    : [`From the npm package ${name} ${entry(name).version}.`];
  paragraphs.push([
    field('Files', paths),
    field('Copyright', [...holders]),
    `License: ${license}`,
    field('Comment', comment),
  ].join('\n'));
}

// The texts of the licences used, from packaging/licenses; a licence the
// system keeps in /usr/share/common-licenses is referred to there.
const common = '/usr/share/common-licenses';
for (const name of [...used].sort()) {
  const own = join(root, 'packaging', 'licenses', name);
  let text;
  if (existsSync(own)) text = readFileSync(own, 'utf8').trimEnd().split('\n');
  else if (existsSync(join(common, name))) text = [`On Debian systems, the full text of this licence is in ${common}/${name}.`];
  else throw new Error(`no text for the licence ${name}: add packaging/licenses/${name}`);
  paragraphs.push(`License: ${name}\n${text.map((l) => ` ${l.trim() ? l.trimEnd() : '.'}`).join('\n')}`);
}

writeFileSync(process.argv[2], `${paragraphs.join('\n\n')}\n`);
