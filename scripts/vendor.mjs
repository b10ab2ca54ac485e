// Copies the page's libraries (and their licence texts) from node_modules
// into page/vendor, where the build embeds them. Run by the build; the
// versions are the ones pinned in package-lock.json.
import { cpSync, existsSync, mkdirSync, rmSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FILES, FOLDERS } from './vendored.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const vendor = join(root, 'page', 'vendor');

if (!existsSync(modules)) {
  console.error('node_modules is missing: run `npm ci` first');
  process.exit(1);
}
rmSync(vendor, { recursive: true, force: true });
mkdirSync(vendor, { recursive: true });
for (const [from, to] of FILES) {
  const target = join(vendor, to);
  mkdirSync(dirname(target), { recursive: true });
  cpSync(join(modules, from), target);
}
for (const [from, to, keep] of FOLDERS) {
  const source = join(modules, from);
  mkdirSync(join(vendor, to), { recursive: true });
  for (const name of readdirSync(source)) {
    if (keep(name)) cpSync(join(source, name), join(vendor, to, name));
  }
}

// The interface icons are Solar's line glyphs, built into page/icons/icons.js
// by scripts/build-icons.mjs. Their package ships no licence file, only the
// licence record in info.json, from which both texts are written.
{
  const pkg = JSON.parse(readFileSync(join(modules, '@iconify-json/solar/package.json'), 'utf8'));
  const info = JSON.parse(readFileSync(join(modules, '@iconify-json/solar/info.json'), 'utf8'));
  writeFileSync(join(vendor, 'Reicon-LICENSE.txt'), [
    `${info.name} icon set`,
    `Copyright (c) ${info.author.name} (${info.author.url})`,
    '',
    `Licensed under the Creative Commons Attribution 4.0 International licence (${info.license.spdx}).`,
    `Summary: ${info.license.url}`,
    `Legal code: ${info.license.url}legalcode`,
    '',
  ].join('\n'));
  writeFileSync(join(vendor, 'Reicon-NOTICE.txt'), [
    `The interface icons of Quorvale are the line ("-linear") glyphs of the ${info.name} icon set`,
    `by ${info.author.name}, ${info.license.title}, taken from the npm package ${pkg.name} ${pkg.version}.`,
    'Changes: the line joins are rounded; the window buttons and the plus are drawn smaller,',
    'the restore glyph is the copy glyph mirrored, and the resize grip is made of two minus strokes.',
    '',
  ].join('\n'));
}
