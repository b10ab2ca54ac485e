// PDF export and image saving in the real program: every sheet shape comes
// out at its size with its corner texts, previews leave no file behind,
// saving goes through the native dialog and replaces the target whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, makeHome, writeDoc, inPage, waitFor } from './driver.mjs';

const invoke = (driver, command, args) => inPage(driver, (c, a) => window.__BRIDGE__.core.invoke(c, a), command, args);

// An export whose bytes come back as base64: a long array of numbers is slow
// to hand through the driver.
async function exportPdf(driver, document, options) {
  const { name, id, base64 } = await inPage(driver, async (d, o) => {
    const preview = await window.__BRIDGE__.core.invoke('prepare_pdf', { document: d, options: o });
    const bytes = new Uint8Array(preview.bytes);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: preview.name, id: preview.id, base64: btoa(text) };
  }, document, options);
  return { name, id, bytes: Buffer.from(base64, 'base64') };
}

// An export lays out, prints and reads back a PDF: on a busy machine that
// outlasts the driver's default wait for a script.
const SCRIPT_CEILING = 300000;

// Sheet sizes in points, as pdfinfo reports them.
const SHEETS = {
  A4: [595.276, 841.89], A5: [419.528, 595.276], Letter: [612, 792], Square: [595.276, 595.276],
  Wide16x9: [841.89, 473.386], Tall9x16: [473.386, 841.89], Phone: [292.5, 1500],
};

const doc = (name = 'Quarterly notes.md') => ({
  id: 'doc-1', name, content: `# Report\n\n${'A line of the report that fills the sheet. '.repeat(300)}`,
  lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '',
});

async function withProgram(t) {
  const program = await startProgram();
  t.after(() => program.quit());
  await waitFor(() => program.driver.executeScript('return document.documentElement.dataset.shell === "native"'), 60000, 'the page');
  await program.driver.manage().setTimeouts({ script: SCRIPT_CEILING });
  const x = (tool, ...args) => spawnSync(tool, args, { env: program.env, encoding: 'utf8' });
  const previews = join(program.home.data, 'app.quorvale.reader', 'pdf-preview');
  return { program, driver: program.driver, x, previews };
}

// Types a full path into the native save dialog titled `title`.
async function answerSaveDialog(x, title, path) {
  const dialog = await waitFor(() => x('xdotool', 'search', '--onlyvisible', '--name', title).stdout.trim().split('\n')[0],
    60000, 'the save dialog');
  x('xdotool', 'windowfocus', '--sync', dialog);
  x('xdotool', 'key', '--clearmodifiers', 'ctrl+a');
  x('xdotool', 'type', '--clearmodifiers', path);
  x('xdotool', 'key', '--clearmodifiers', 'Return');
  return dialog;
}

function pdfFacts(x, path) {
  const info = x('pdfinfo', '-f', '1', '-l', '1', path).stdout;
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  const [, w, h] = /Page\s+1 size:\s+([\d.]+) x ([\d.]+)/.exec(info);
  return { pages, size: [Number(w), Number(h)], text: x('pdftotext', '-layout', path, '-').stdout };
}

test('every sheet shape prints at its exact size with the four corners, and no preview file stays', async (t) => {
  const { program, driver, x, previews } = await withProgram(t);
  for (const [size, [width, height]] of Object.entries(SHEETS)) {
    const byline = size === 'Phone' ? 'Ada 署名' : 'Ada L.';
    const options = { size, margin: size === 'A5' ? 'compact' : 'normal', pages: true, bylineMode: 'custom', byline };
    const preview = await exportPdf(driver, doc(), options);
    assert.equal(preview.name, 'Quarterly notes.pdf');
    const file = join(program.home.work, `${size}.pdf`);
    writeFileSync(file, preview.bytes);
    const { pages, size: sheet, text } = pdfFacts(x, file);
    assert.ok(Math.abs(sheet[0] - width) < 0.01 && Math.abs(sheet[1] - height) < 0.01, `${size}: ${sheet}`);
    assert.ok(pages >= 1, size);
    // Each sheet carries the signature twice, the name and its number.
    const sheets = text.split('\f').filter((s) => s.trim());
    assert.equal(sheets.length, pages, size);
    sheets.forEach((sheetText, i) => {
      assert.equal(sheetText.split(byline).length - 1, 2, `${size} sheet ${i + 1}`);
      assert.match(sheetText, size === 'Phone' ? /Quarterly notes.md/ : /Quarterly notes\.md/);
      assert.match(sheetText, new RegExp(`\\b${i + 1} ?/ ?${pages}\\b`));
    });
    assert.deepEqual(readdirSync(previews), [], size);
  }
  // Without page numbers and signature only the name remains. A long
  // document (made in slices on screen) is printed to its end.
  const long = { ...doc('notes.md'), content: `${'Paragraph of a long document. '.repeat(40)}\n\n`.repeat(150) + 'The last words.' };
  const plain = await exportPdf(driver, long, ['A4', 'normal', false, 'none', '']);
  writeFileSync(join(program.home.work, 'plain.pdf'), plain.bytes);
  const facts = pdfFacts(x, join(program.home.work, 'plain.pdf'));
  assert.match(facts.text, /notes\.md/);
  assert.match(facts.text, /The last words\./);
  assert.doesNotMatch(facts.text, /\d+ \/ \d+|Quorvale/);
  // Text only: no sheet carries a picture (a shadow on the reading column
  // was printed as a sheet-sized image on every sheet).
  const images = x('pdfimages', '-list', join(program.home.work, 'plain.pdf')).stdout.trim().split('\n').slice(2);
  assert.deepEqual(images, []);
});

// Every word of a PDF with its box, as pdftotext places them.
function pdfWords(x, path, ...range) {
  const html = x('pdftotext', '-bbox', ...range, path, '-').stdout;
  const [, width, height] = /<page width="([\d.]+)" height="([\d.]+)"/.exec(html);
  const words = [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map(([, x0, y0, x1, y1, text]) => ({ x0: Number(x0), y0: Number(y0), x1: Number(x1), y1: Number(y1), text }));
  return { width: Number(width), height: Number(height), words };
}

// The words of the first sheet's corner rows.
function cornerRows(x, path) {
  const { width, height, words } = pdfWords(x, path, '-f', '1', '-l', '1');
  return { width, top: words.filter((w) => w.y0 < 40), bottom: words.filter((w) => w.y0 > height - 40) };
}

test('a 40-character signature is shortened so that no corner overlaps another or leaves the sheet', async (t) => {
  const { program, driver, x } = await withProgram(t);
  const name = 'Quarterly notes of the reading group.md';
  for (const [size, byline] of [['Phone', 'Ada Lovelace, Analytical Engine Notes 18'], ['Phone', '中文署名'.repeat(10)], ['A5', 'W'.repeat(40)]]) {
    const preview = await exportPdf(driver, doc(name), { size, margin: 'normal', pages: true, bylineMode: 'custom', byline });
    const file = join(program.home.work, 'corners.pdf');
    writeFileSync(file, preview.bytes);
    const { width, top, bottom } = cornerRows(x, file);
    // The right-hand texts: the name (cut to its first words) and "1 / n".
    const right = (w) => w.x0 > width / 2 && (/^\d+$|^\/$/.test(w.text) || name.includes(w.text));
    for (const row of [top, bottom]) {
      const lefts = row.filter((w) => !right(w));
      const rights = row.filter(right);
      assert.ok(lefts.length && rights.length, `${size} ${byline}: ${JSON.stringify(row)}`);
      assert.ok(Math.max(...lefts.map((w) => w.x1)) < Math.min(...rights.map((w) => w.x0)), `${size} ${byline}: ${JSON.stringify(row)}`);
      assert.ok(row.every((w) => w.x0 >= 0 && w.x1 <= width), `${size} ${byline}: ${JSON.stringify(row)}`);
    }
  }
});

// The text lines of each sheet, corners left out.
function sheetLines(x, path) {
  return x('pdftotext', path, '-').stdout.split('\f').map((sheet) => sheet.split('\n').map((line) => line.trim())
    .filter((line) => line && line !== 'Quorvale' && !/\.md$/.test(line) && !/^\d+ \/ \d+$/.test(line)));
}

test('no sheet ends with a heading, and a long code block splits between lines rather than leave a sheet empty', async (t) => {
  const { program, driver, x } = await withProgram(t);
  const words = 'The paragraph under this heading runs on so that the sheets fill at different places each time. ';
  // Sections of 1 to 13 sentences: their headings fall at every height of a sheet.
  const sections = Array.from({ length: 60 }, (_, i) => `## Section ${i + 1}\n\n${words.repeat(((i + 1) * 7) % 13 + 1)}`);
  const headings = await exportPdf(driver, { ...doc('sections.md'), content: `# Sections\n\n${sections.join('\n\n')}\n` },
    { size: 'A4', margin: 'normal', pages: true });
  writeFileSync(join(program.home.work, 'sections.pdf'), headings.bytes);
  const sheets = sheetLines(x, join(program.home.work, 'sections.pdf')).filter((lines) => lines.length);
  assert.ok(sheets.length > 10, `sheets: ${sheets.length}`);
  const stranded = sheets.map((lines) => lines.at(-1)).filter((line) => /^Section \d+$/.test(line));
  assert.deepEqual(stranded, []);

  // 25 lines of code, two thirds of a Square sheet, after a paragraph that
  // fills half of it.
  const code = Array.from({ length: 25 }, (_, i) => `line_${i + 1} = compute(${i + 1}, "value number ${i + 1}")`).join('\n');
  const content = `# Square\n\n${'An opening paragraph. '.repeat(30)}\n\n\`\`\`python\n${code}\n\`\`\`\n\nAfter the code.\n`;
  const square = await exportPdf(driver, { ...doc('square.md'), content }, { size: 'Square', margin: 'normal', pages: true });
  writeFileSync(join(program.home.work, 'square.pdf'), square.bytes);
  const [first, second] = sheetLines(x, join(program.home.work, 'square.pdf'));
  const lines = (sheet) => sheet.filter((line) => /^line_\d+ =/.test(line)).length;
  assert.ok(lines(first) >= 3 && lines(second) >= 3, `code lines per sheet: ${lines(first)}, ${lines(second)}`);
  assert.equal(lines(first) + lines(second), 25);
});

// Diagrams drawn one by one for longer than the export waits: each one-line
// source becomes a figure near a sheet tall, so a drawing that lands while
// the sheets are printed pushes the end of the text off the last sheet.
test('the whole text is printed when diagrams are still drawing as the print starts', async (t) => {
  const { program, driver, x } = await withProgram(t);
  const chain = Array.from({ length: 30 }, (_, i) => `N${i}`).join(' --> ');
  const blocks = Array.from({ length: 90 }, (_, i) => `Step ${i}.\n\n\`\`\`mermaid\ngraph TD\n${chain}\n\`\`\``);
  const content = `# Flows\n\n${blocks.join('\n\n')}\n\nThe closing sentence of the diagrams.\n`;
  const preview = await exportPdf(driver, { ...doc('flows.md'), content }, { size: 'A4', margin: 'compact', pages: true });
  const file = join(program.home.work, 'flows.pdf');
  writeFileSync(file, preview.bytes);
  const { text } = pdfFacts(x, file);
  assert.match(text, /The closing sentence of the diagrams\./);
  assert.match(text, /Step 89\./);
});

// The engine embeds each font whole: a one-line PDF was 748 KB.
test('a short PDF carries only the glyphs it draws, and its text reads back as text, never as an image', async (t) => {
  const { program, driver, x } = await withProgram(t);
  // Typewriter ink was once a filter, which the engine prints as an image.
  for (const reading of ['default', 'academic', 'typewriter']) {
    const content = '# One\n\nA single line of text.\n';
    const preview = await exportPdf(driver, { ...doc('one.md'), content, reading }, ['A4', 'normal', false, 'none', '']);
    const file = join(program.home.work, `one-${reading}.pdf`);
    writeFileSync(file, preview.bytes);
    assert.ok(preview.bytes.length < 100000, `${reading}: ${preview.bytes.length} bytes`);
    const fonts = x('pdffonts', file).stdout.trim().split('\n').slice(2);
    assert.ok(fonts.length >= 2 && fonts.every((line) => / yes +yes +yes /.test(line)), `${reading}:\n${fonts.join('\n')}`);
    assert.match(pdfFacts(x, file).text, /One\s+(2\s+)?A single line of text\./);
    assert.deepEqual(x('pdfimages', '-list', file).stdout.trim().split('\n').slice(2), [], `${reading}: images`);
  }
});

// The colour of one pixel of a sheet, as pdftoppm draws it at 10 dpi.
function pixel(env, path, page, left, top) {
  const out = spawnSync('pdftoppm', ['-r', '10', '-f', String(page), '-l', String(page), '-x', String(left), '-y', String(top),
    '-W', '1', '-H', '1', path], { env });
  const rgb = out.stdout.subarray(out.stdout.length - 3);
  return `#${[...rgb].map((v) => v.toString(16).padStart(2, '0')).join('')}`.toUpperCase();
}

test('academic paper numbers its lines as printed, and a themed paper fills every whole sheet', async (t) => {
  const { program, driver, x } = await withProgram(t);
  const plain = ['A4', 'normal', false, 'none', ''];
  const words = 'A sentence of the paper that wraps across the printed column. ';
  // A tall inline formula makes its line taller than the rest.
  const formula = ' Then $\\displaystyle\\sum_{i=1}^{n}\\frac{a_i^2}{\\sqrt{b_i+c_i}}$ holds. ';
  const paper = `# Paper\n\n${words.repeat(3)}${formula}${words.repeat(3)}\n\n## Method\n\n${words.repeat(4)}\n`;
  const academic = await exportPdf(driver, { ...doc('paper.md'), content: paper, reading: 'academic' }, plain);
  const academicFile = join(program.home.work, 'academic.pdf');
  writeFileSync(academicFile, academic.bytes);
  // One number beside each printed line, counting down the sheet from 1. A
  // page numbered in another layout than the print's left lines bare and
  // numbers alone in gaps; one laid out at no width numbered hundreds of
  // one-word lines on top of each other.
  const boxes = pdfWords(x, academicFile).words.map((w) => ({ ...w, y: (w.y0 + w.y1) / 2 }));
  const vocabulary = new Set(`Paper Method ${words} Then holds.`.split(/\s+/));
  const prose = boxes.filter((b) => vocabulary.has(b.text));
  const column = Math.min(...prose.map((b) => b.x0));
  const numbers = boxes.filter((b) => /^\d+$/.test(b.text) && b.x1 < column).sort((a, b) => a.y - b.y);
  const lines = prose.map((b) => b.y).sort((a, b) => a - b).filter((y, i, all) => i === 0 || y - all[i - 1] > 3);
  assert.ok(lines.length >= 10, `lines: ${lines}`);
  assert.deepEqual(numbers.map((b) => b.text), lines.map((_, i) => String(i + 1)));
  for (const [i, y] of lines.entries()) assert.ok(Math.abs(numbers[i].y - y) < 3, `line ${i + 1} at ${y}, number at ${numbers[i].y}`);

  const long = `# Night\n\n${'A paragraph set in green on the dark sheet. '.repeat(40)}\n\n`.repeat(8);
  const terminal = await exportPdf(driver, { ...doc('night.md'), content: long, reading: 'terminal', theme: 'dark' }, plain);
  const file = join(program.home.work, 'terminal.pdf');
  writeFileSync(file, terminal.bytes);
  const { pages } = pdfFacts(x, file);
  assert.ok(pages >= 2, `pages: ${pages}`);
  // Corners sit in the margins; the last sheet's foot lies below its text.
  for (const [page, left, top] of [[1, 0, 0], [1, 81, 116], [pages, 0, 0], [pages, 40, 110]]) {
    assert.equal(pixel(program.env, file, page, left, top), '#0C110F', `sheet ${page} at ${left},${top}`);
  }
});

test('bad input gets its text, a second export waits for none, and saving replaces only the chosen file', async (t) => {
  const { program, driver, x, previews } = await withProgram(t);
  await assert.rejects(invoke(driver, 'prepare_pdf', { document: doc(), options: 'A4' }),
    /invalid args `options` for command `prepare_pdf`: invalid type: string "A4", expected struct PdfOptions/);
  await assert.rejects(invoke(driver, 'prepare_pdf', { document: doc(), options: { size: 'A4', margin: 'normal', pages: true, byline: 'a\u0085b' } }),
    /Invalid PDF signature/);

  const both = await inPage(driver, (d) => {
    const call = () => window.__BRIDGE__.core.invoke('prepare_pdf', { document: d, options: { size: 'A5', margin: 'normal', pages: false } });
    return Promise.allSettled([call(), call()]).then((r) => r.map((o) => (o.status === 'fulfilled' ? o.value.id : o.reason.message)));
  }, doc());
  // Either call may reach the shell first; the other is refused at once.
  const refused = both.indexOf('A PDF export is already running');
  assert.notEqual(refused, -1, String(both));
  const id = both[1 - refused];
  assert.match(id, /^\d+00$/);

  // An id naming another file reaches no file.
  const outside = join(program.home.root, 'outside.pdf');
  writeFileSync(outside, 'keep');
  await assert.rejects(invoke(driver, 'save_pdf_preview', { id: '../../outside' }), /PDF preview expired; please generate it again/);
  assert.equal(await invoke(driver, 'discard_pdf_preview', { id: '../../outside' }), null);
  assert.equal(readFileSync(outside, 'utf8'), 'keep');

  const folder = join(program.home.work, 'saved');
  mkdirSync(folder);
  const target = join(folder, 'report.pdf');
  await driver.executeScript(`window.__saved = null; window.__BRIDGE__.core.invoke('save_pdf_preview', { id: arguments[0] })
    .then((p) => { window.__saved = { p }; }, (e) => { window.__saved = { e: String(e.message || e) }; });`, id);
  await answerSaveDialog(x, 'Save PDF', join(folder, 'report.pdf'));
  const saved = await waitFor(() => driver.executeScript('return window.__saved'), 60000, 'the save');
  assert.deepEqual(saved, { p: target });
  assert.equal(readFileSync(target, 'latin1').slice(0, 5), '%PDF-');
  assert.deepEqual(readdirSync(folder), ['report.pdf']);

  assert.equal(await invoke(driver, 'discard_pdf_preview', { id }), null);
  await assert.rejects(invoke(driver, 'save_pdf_preview', { id }), /PDF preview expired/);
  assert.deepEqual(readdirSync(previews), []);
  assert.ok(!existsSync(join(folder, '.report.pdf.part')));
});

test('the PDF dialog saves its preview and drops it on closing; a card saves as PNG without replacing a file unasked', async (t) => {
  const home = makeHome();
  const file = writeDoc(home.work, 'card.md', '# Card test\n\nThe quick brown fox jumps over the lazy dog.\n');
  const program = await startProgram({ home, args: [file] });
  t.after(() => program.quit());
  const { driver } = program;
  await driver.manage().setTimeouts({ script: SCRIPT_CEILING });
  const x = (tool, ...args) => spawnSync(tool, args, { env: program.env, encoding: 'utf8' });
  const previews = join(home.data, 'app.quorvale.reader', 'pdf-preview');
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose p")'), 60000, 'the document');

  await driver.executeScript(`import('./export/pdf-dialog.js').then((m) => { window.__pdf = m; m.openPdfModal(); });`);
  await waitFor(() => driver.executeScript(`const s = window.__pdf && window.__pdf.pdfState;
    return !!(s && s.preview && !s.busy && !s.pending && !s.timer);`), undefined, 'the preview');
  const id = await driver.executeScript('return window.__pdf.pdfState.preview.id');
  assert.match(String(id), /^\d+$/);
  await driver.executeScript(`window.__saved = false; import('./export/pdf-dialog.js').then((m) => m.savePdf()).then(() => { window.__saved = true; });`);
  const target = join(home.work, 'out', 'card.pdf');
  mkdirSync(join(home.work, 'out'));
  await answerSaveDialog(x, 'Save PDF', target);
  await waitFor(() => driver.executeScript('return window.__saved'), 60000, 'the save');
  assert.equal(pdfFacts(x, target).size[0], 595.276);
  assert.deepEqual(readdirSync(join(home.work, 'out')), ['card.pdf']);
  // Saving closed the dialog, which drops the preview.
  await waitFor(async () => {
    try { await invoke(driver, 'save_pdf_preview', { id }); return false; } catch (error) { return /expired/.test(error.message); }
  }, 60000, 'the preview to go');
  // A preview the dialog asked for before the save may still be printing.
  await waitFor(() => readdirSync(previews).length === 0, 60000, 'an empty preview folder');

  // A card saved as card.jpg becomes card.png; once card.png exists the reader is asked about it first.
  const save = (path) => driver.executeScript(`window.__card = null; (async () => {
      const p = document.querySelector('#prose p'); const range = document.createRange();
      range.setStart(p.firstChild, 4); range.setEnd(p.firstChild, 19);
      const m = await import('./export/capture.js'); await m.captureRange(range); await m.saveCapture(); window.__card = 'done';
    })();`).then(() => answerSaveDialog(x, 'Save image', path));
  await save(join(home.work, 'out', 'card.jpg'));
  await waitFor(() => driver.executeScript('return window.__card'), 60000, 'the card save');
  const png = join(home.work, 'out', 'card.png');
  assert.match(x('identify', '-format', '%w', png).stdout, /^1440$/);
  writeFileSync(png, 'kept');
  const first = await save(join(home.work, 'out', 'card.jpg'));
  // The first dialog may still be on screen while the second one opens.
  const again = await waitFor(() => x('xdotool', 'search', '--onlyvisible', '--name', 'Save image').stdout.trim()
    .split('\n').find((id) => id && id !== first), 60000, 'the second dialog');
  x('xdotool', 'windowfocus', '--sync', again);
  x('xdotool', 'key', '--clearmodifiers', 'Escape');
  await waitFor(() => driver.executeScript('return window.__card'), 60000, 'the cancelled save');
  assert.equal(readFileSync(png, 'utf8'), 'kept');
  assert.ok(!existsSync(join(home.work, 'out', 'card.jpg')));
});
