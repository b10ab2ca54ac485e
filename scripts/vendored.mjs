// What scripts/vendor.mjs copies from node_modules into page/vendor; also
// read by scripts/copyright.mjs, which lists each package's licence.

// [source under node_modules, target under page/vendor]
export const FILES = [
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
export const FOLDERS = [
  ['katex/dist/fonts', 'katex/fonts', (name) => name.startsWith('KaTeX_') && name.endsWith('.woff2')],
];
