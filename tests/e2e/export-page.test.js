// The export area's page side in the real engine: pdf.js loads as a module
// from the embedded assets and draws a PDF, and an image card renders to a
// PNG of twice its 720 px width.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, makeHome, writeDoc, waitFor, inPage } from './driver.mjs';
import { pdfBytes } from '../page/export-helpers.mjs';

const TEXT = '# Card test\n\nThe quick brown fox jumps over the lazy dog.\n\n```js\nconst a = 1;\n```\n';

// The program, started on TEXT saved as `name`, once the document shows.
async function openTestDocument(t, name) {
  const home = makeHome();
  const program = await startProgram({ home, args: [writeDoc(home.work, name, TEXT)] });
  t.after(() => program.quit());
  await waitFor(() => program.driver.executeScript('return !!document.querySelector("#prose pre")'), 60000, 'the document');
  return program.driver;
}

test('the preview library draws a PDF, and a passage renders as a 1440 px wide PNG card', async (t) => {
  const driver = await openTestDocument(t, 'card.md');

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
// page's own origin, shows in the engine's viewer, and the window's own
// document never goes there (other ids: the unit tests).
test('the fallback frame shows the held preview in the engine viewer, and only there', async (t) => {
  const driver = await openTestDocument(t, 'fallback.md');
  await driver.manage().setTimeouts({ script: 300000 });

  // The engine's viewer fires no load event in the frame: its document is
  // waited for.
  const show = async (address) => {
    await driver.executeScript((address) => {
      const frame = document.getElementById('pdfPreviewFrame');
      frame.closest('.pdf-preview').hidden = false;
      frame.hidden = false;
      frame.src = 'about:blank';
      frame.src = address;
    }, address);
    const look = () => driver.executeScript(() => {
      const inner = document.getElementById('pdfPreviewFrame').contentDocument;
      return { type: inner?.contentType, viewer: !!inner?.querySelector('iframe[src^="webkit-pdfjs-viewer:"]') };
    });
    await waitFor(async () => (await look()).viewer, 120000, 'the viewer in the frame');
    return look();
  };

  const id = await inPage(driver, async () => {
    const { nativeDocument } = await import('./docs/docs.js');
    const { activeDoc } = await import('./docs/state.js');
    const preview = await window.__BRIDGE__.core.invoke('prepare_pdf', {
      document: nativeDocument(activeDoc()), options: { size: 'A4', margin: 'normal', pages: true },
    });
    return preview.id;
  });
  assert.deepEqual(await show(`pdf-preview/${id}.pdf#toolbar=0&navpanes=0&view=FitH`), { type: 'application/pdf', viewer: true });

  // The window's own document stays, even when sent there.
  await inPage(driver, (id) => { window.__stays = true; location.href = `pdf-preview/${id}.pdf`; }, id);
  await show(`pdf-preview/${id}.pdf`);
  assert.equal(await driver.executeScript('return window.__stays === true && !!document.getElementById("prose")'), true);
});
