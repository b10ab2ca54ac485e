// The export area's page side in the real engine: pdf.js loads as a module
// from the embedded assets and draws a PDF, and an image card renders to a
// PNG of twice its 720 px width.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, makeHome, writeDoc, waitFor, inPage } from './driver.mjs';
import { pdfBytes } from '../page/export-helpers.mjs';

const TEXT = '# Card test\n\nThe quick brown fox jumps over the lazy dog.\n\n```js\nconst a = 1;\n```\n';

test('the preview library draws a PDF, and a passage renders as a 1440 px wide PNG card', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'card.md', TEXT);
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose pre")'), 60000, 'the document');

  const drawn = await inPage(driver, async (bytes) => {
    const { drawPdfPages } = await import('./export/pdf-pages.js');
    const list = document.getElementById('pdfPages');
    list.closest('.pdf-preview').hidden = false;
    const ok = await drawPdfPages(bytes, () => true, false);
    return { ok, canvases: list.querySelectorAll('canvas').length };
  }, pdfBytes(2));
  assert.deepEqual(drawn, { ok: true, canvases: 2 });

  const card = await inPage(driver, async () => {
    const p = document.querySelector('#prose p');
    const range = document.createRange();
    range.setStart(p.firstChild, 4);
    range.setEnd(p.firstChild, 19);
    const { captureRange, captureState } = await import('./export/capture.js');
    await captureRange(range);
    if (!captureState.blob) return null;
    const bitmap = await createImageBitmap(captureState.blob);
    return { type: captureState.blob.type, width: bitmap.width, name: captureState.name };
  });
  assert.ok(card, 'the card rendered');
  assert.equal(card.type, 'image/png');
  assert.equal(card.width, 1440);
  assert.match(card.name, /^card-\d{8}-\d{4}\.png$/);
});
