// Writes page/icons/glyphs.js from the Solar icon set's line glyphs
// (@iconify-json/solar, "-linear" names). The table below is the whole
// choice of glyphs; run `node scripts/build-icons.mjs` after changing it and
// commit the generated module.
//
// A few glyphs are refitted: the window buttons and the shelf's plus are
// drawn smaller than Solar draws them (coordinates are scaled about the
// centre, so the line stays 1.5 units), the restore glyph is the copy glyph
// mirrored so its front square sits at the lower left, and the resize grip,
// which Solar lacks, is two copies of Solar's minus stroke laid diagonally.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const SOLAR = JSON.parse(readFileSync(join(root, 'node_modules/@iconify-json/solar/icons.json'), 'utf8'));

// name -> Solar glyph, plus an optional affine refit [a, b, c, d, e, f]
// (x' = a·x + c·y + e, y' = b·x + d·y + f) or a list of refits (one copy each).
const about = (sx, sy = sx) => [sx, 0, 0, sy, 12 - 12 * sx, 12 - 12 * sy];
// Maps Solar's minus stroke (20,12 → 4,12) onto the segment p → q.
const onto = ([px, py], [qx, qy]) => {
  const a = (px - qx) / 16, b = (py - qy) / 16;
  return [a, b, -b, a, qx - 4 * a + 12 * b, qy - 4 * b - 12 * a];
};

export const GLYPHS = [
  ['collapse', 'alt-arrow-left'],
  ['expand', 'alt-arrow-right'],
  ['chevron', 'alt-arrow-down'],
  ['chevL', 'alt-arrow-left'],
  ['menu', 'hamburger-menu'],
  ['more', 'menu-dots'],
  ['wide', 'full-screen'],
  ['float', 'square-arrow-right-up'],
  ['toMain', 'maximize-square-3'],
  ['pin', 'pin'],
  ['moon', 'moon'],
  ['sun', 'sun'],
  ['folder', 'folder-2'],
  ['folderPlus', 'add-folder'],
  ['plus', 'add', about(12.5 / 16)],
  ['close', 'close'],
  ['top', 'arrow-up'],
  ['bottom', 'arrow-down'],
  ['open', 'folder-open'],
  ['copy', 'copy'],
  ['copied', 'copy-check'],
  ['focus', 'eye'],
  ['pdf', 'file-download'],
  ['check', 'check'],
  ['resize', 'minus', [onto([19, 10], [10, 19]), onto([19, 15], [15, 19])]],
  ['highlight', 'pen-2'],
  ['note', 'chat-square-line'],
  ['capture', 'crop-minimalistic'],
  ['trash', 'trash-bin-minimalistic'],
  ['edit', 'pen'],
  ['settings', 'settings'],
  ['pagesView', 'document-text'],
  ['gridView', 'widget'],
  ['export', 'upload-minimalistic'],
  ['winMin', 'minus', about(12 / 16)],
  ['winMax', 'stop', about(11.5 / 20)],
  ['winRestore', 'copy', about(-0.7, 10.5 / 17)],
  ['winClose', 'close', about(10 / 14)],
];

const round = (n) => String(Math.round(n * 1000) / 1000);

// Applies an affine map to a path made of absolute commands (the only kind
// these glyphs use); H and V become L since a mirror or rotation bends them.
function mapPath(d, [a, b, c, dd, e, f]) {
  const tokens = d.match(/[A-Za-z]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?/g);
  const out = [];
  let i = 0, cmd = '', x = 0, y = 0, sx = 0, sy = 0;
  const num = () => Number(tokens[i++]);
  const pt = (px, py) => `${round(a * px + c * py + e)} ${round(b * px + dd * py + f)}`;
  while (i < tokens.length) {
    if (/[A-Za-z]/.test(tokens[i])) cmd = tokens[i++];
    if (cmd !== cmd.toUpperCase() || !'MLHVCSQZ'.includes(cmd)) throw new Error(`unsupported path command ${cmd}`);
    if (cmd === 'Z') { out.push('Z'); x = sx; y = sy; continue; }
    if (cmd === 'H') { x = num(); out.push(`L${pt(x, y)}`); continue; }
    if (cmd === 'V') { y = num(); out.push(`L${pt(x, y)}`); continue; }
    const pairs = { M: 1, L: 1, C: 3, S: 2, Q: 2 }[cmd];
    const coords = [];
    for (let k = 0; k < pairs; k++) { x = num(); y = num(); coords.push(pt(x, y)); }
    if (cmd === 'M') { sx = x; sy = y; }
    out.push(cmd + coords.join(' '));
    if (cmd === 'M') cmd = 'L';
  }
  return out.join('');
}

function refit(body, map) {
  return body.replace(/ d="([^"]+)"/g, (_, d) => ` d="${mapPath(d, map)}"`)
    .replace(/<(circle|rect|ellipse|line)\b/g, (m) => { throw new Error(`cannot refit <${m}>`); });
}

// The glyph's outermost element carries the stroke; lines that meet get round
// joins everywhere, as the rest of the interface draws them.
function normalise(body) {
  const withJoin = body.replace(/stroke-linecap="round"(?! stroke-linejoin)/, 'stroke-linecap="round" stroke-linejoin="round"');
  return withJoin.replace(/ stroke-linejoin="round"(?=[^>]*stroke-linejoin="round")/g, '');
}

export function buildGlyph(solarName, fit) {
  const entry = SOLAR.icons[`${solarName}-linear`];
  if (!entry) throw new Error(`Solar has no ${solarName}-linear`);
  if ((entry.width ?? SOLAR.width) !== 24 || (entry.height ?? SOLAR.height) !== 24) throw new Error(`${solarName} is not on the 24 grid`);
  let body = entry.body;
  if (fit) {
    const maps = Array.isArray(fit[0]) ? fit : [fit];
    const inner = body.match(/^<path ([^>]*?) d="[^"]+"\/>$/);
    if (maps.length > 1) {
      // Several copies of one stroke: share the stroke attributes in a group.
      if (!inner) throw new Error(`${solarName} is not a single path`);
      const d = body.match(/ d="([^"]+)"/)[1];
      body = `<g ${inner[1]}>${maps.map((m) => `<path d="${mapPath(d, m)}"/>`).join('')}</g>`;
    } else {
      body = refit(body, maps[0]);
    }
  }
  return normalise(body);
}

const lines = GLYPHS.map(([name, solar, fit]) => `  ${name}: '${buildGlyph(solar, fit)}',`);
const mapping = GLYPHS.map(([name, solar, fit]) => `//   ${name.padEnd(11)} solar:${solar}-linear${fit ? ' (refitted)' : ''}`);

export const SOURCE = `// Interface glyphs: 24-unit grid, the text colour, 1.5-unit lines with
// round ends and joins. Generated by scripts/build-icons.mjs from the Solar
// icon set (480 Design, CC BY 4.0); do not edit by hand.
//
${mapping.join('\n')}

export const ICONS = {
${lines.join('\n')}
};
`;

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(join(root, 'page/icons/glyphs.js'), SOURCE);
  console.log(`page/icons/glyphs.js: ${GLYPHS.length} glyphs`);
}
