// Copies the page's libraries (and their licence texts) from node_modules
// into page/vendor, where the build embeds them. Run by the build; the
// versions are the ones pinned in package-lock.json.
import { cpSync, existsSync, mkdirSync, rmSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const vendor = join(root, 'page', 'vendor');

// [source under node_modules, target under page/vendor]
const FILES = [
  // Each area adds its libraries here.
  ['marked/marked.min.js', 'marked.min.js'],
  ['marked/LICENSE.md', 'marked-LICENSE'],
  ['dompurify/dist/purify.min.js', 'purify.min.js'],
  ['dompurify/LICENSE', 'DOMPurify-LICENSE'],
  ['katex/dist/katex.min.js', 'katex/katex.min.js'],
  ['katex/dist/katex.min.css', 'katex/katex.min.css'],
  ['katex/LICENSE', 'katex/LICENSE'],
  ['mermaid/dist/mermaid.min.js', 'mermaid.min.js'],
  ['mermaid/LICENSE', 'mermaid-LICENSE'],
  ['html-to-image/dist/html-to-image.js', 'html-to-image.js'],
  ['html-to-image/LICENSE', 'html-to-image-LICENSE'],
  // pdf.js ships as modules only; the page imports them under these names.
  ['pdfjs-dist/build/pdf.min.mjs', 'pdfjs/pdf.min.js'],
  ['pdfjs-dist/build/pdf.worker.min.mjs', 'pdfjs/pdf.worker.min.js'],
  ['pdfjs-dist/LICENSE', 'pdfjs/LICENSE'],
  // Reading fonts: the Latin subset of each face, under the names the
  // reading-theme style sheet declares.
  ['@fontsource/caveat/files/caveat-latin-500-normal.woff2', 'fonts/caveat-500.woff2'],
  ['@fontsource/caveat/LICENSE', 'fonts/caveat-LICENSE.txt'],
  ['@fontsource/courier-prime/files/courier-prime-latin-400-normal.woff2', 'fonts/courier-prime-400.woff2'],
  ['@fontsource/courier-prime/files/courier-prime-latin-700-normal.woff2', 'fonts/courier-prime-700.woff2'],
  ['@fontsource/courier-prime/LICENSE', 'fonts/courier-prime-LICENSE.txt'],
  ['@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2', 'fonts/ibm-plex-mono-400.woff2'],
  ['@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-500-normal.woff2', 'fonts/ibm-plex-mono-500.woff2'],
  ['@fontsource/ibm-plex-mono/LICENSE', 'fonts/ibm-plex-mono-LICENSE.txt'],
  ['@fontsource-variable/inter/files/inter-latin-wght-normal.woff2', 'fonts/inter-var.woff2'],
  ['@fontsource-variable/inter/LICENSE', 'fonts/inter-LICENSE.txt'],
  ['@fontsource-variable/inter-tight/files/inter-tight-latin-wght-normal.woff2', 'fonts/inter-tight-var.woff2'],
  ['@fontsource-variable/inter-tight/LICENSE', 'fonts/inter-tight-LICENSE.txt'],
  ['@fontsource/jetbrains-mono/files/jetbrains-mono-latin-400-normal.woff2', 'fonts/jetbrains-mono-400.woff2'],
  ['@fontsource/jetbrains-mono/files/jetbrains-mono-latin-600-normal.woff2', 'fonts/jetbrains-mono-600.woff2'],
  ['@fontsource/jetbrains-mono/LICENSE', 'fonts/jetbrains-mono-LICENSE.txt'],
  ['@fontsource/tinos/files/tinos-latin-400-normal.woff2', 'fonts/tinos-400.woff2'],
  ['@fontsource/tinos/files/tinos-latin-700-normal.woff2', 'fonts/tinos-700.woff2'],
  ['@fontsource/tinos/LICENSE', 'fonts/tinos-LICENSE.txt'],
  ['../scripts/fonts-README.md', 'fonts/README.md'],
];
// [source folder, target folder, file filter]
const FOLDERS = [
  ['katex/dist/fonts', 'katex/fonts', (name) => name.startsWith('KaTeX_') && name.endsWith('.woff2')],
];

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
