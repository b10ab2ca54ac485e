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

// The fallback frame of the PDF dialog: the held preview, served on the
// page's own origin, shows in the engine's viewer; another id or a dropped
// preview is not there, and the window's own document never goes there.
test('the fallback frame shows the held preview in the engine viewer, and only there', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'fallback.md', TEXT);
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose pre")'), 60000, 'the document');
  await driver.manage().setTimeouts({ script: 300000 });

  const show = (address) => inPage(driver, async (address) => {
    const frame = document.getElementById('pdfPreviewFrame');
    frame.closest('.pdf-preview').hidden = false;
    frame.hidden = false;
    const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    frame.src = address;
    await loaded;
    const inner = frame.contentDocument;
    return {
      type: inner?.contentType,
      viewer: !!inner?.querySelector('iframe[src^="webkit-pdfjs-viewer:"]'),
      text: inner?.body?.textContent || '',
    };
  }, address);

  const id = await inPage(driver, async () => {
    const { nativeDocument } = await import('./docs/docs.js');
    const { activeDoc } = await import('./docs/state.js');
    const preview = await window.__BRIDGE__.core.invoke('prepare_pdf', {
      document: nativeDocument(activeDoc()), options: { size: 'A4', margin: 'normal', pages: true },
    });
    return preview.id;
  });
  assert.deepEqual(await show(`pdf-preview/${id}.pdf#toolbar=0&navpanes=0&view=FitH`), { type: 'application/pdf', viewer: true, text: '' });

  // The window's own document stays, even when sent there.
  await inPage(driver, (id) => { window.__stays = true; location.href = `pdf-preview/${id}.pdf`; }, id);
  await show(`pdf-preview/${id}.pdf`);
  assert.equal(await driver.executeScript('return window.__stays === true && !!document.getElementById("prose")'), true);

  const status = (address) => inPage(driver, (address) => fetch(address).then((r) => r.status), address);
  assert.equal(await status(`pdf-preview/${id}.pdf`), 200);
  for (const other of ['1.pdf', `${id}.pdf.txt`, `..%2F${id}.pdf`, `${id}`]) assert.equal(await status(`pdf-preview/${other}`), 404, other);
  await inPage(driver, (id) => window.__BRIDGE__.core.invoke('discard_pdf_preview', { id }), id);
  assert.equal(await status(`pdf-preview/${id}.pdf`), 404);
});
