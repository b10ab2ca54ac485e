// The export area: paper layout, the PDF dialog, the signature and image
// cards. Loading it answers the reading tools' card event and provides the
// dialog's calls for the keyboard.
import { $ } from '../core/dom.js';
import { AUX } from '../core/state.js';
import { on } from '../core/events.js';
import { bindBylineControls } from './byline.js';
import { applyPrintCSS, bindPrintEvents } from './print.js';
import {
  openPdfModal, closePdfModal, schedulePdfPreview, refreshPdfPreviewInPlace, savePdf, pdfState,
} from './pdf-dialog.js';
import { setPdfView, onPagesClick } from './pdf-pages.js';
import { captureRange, hideCapture, copyCapture, saveCapture, captureShown, captureState } from './capture.js';
import { isModalOpen } from '../frame/modal.js';

// After a signature change: the print rules, then whatever shows it.
function bylineSaved() {
  applyPrintCSS();
  if (isModalOpen($('pdfModal'))) refreshPdfPreviewInPlace();
  if (captureShown() && captureState.range) captureRange(captureState.range, true);
}

export function bindPdf() {
  if (AUX) return;
  const button = $('btnPdf');
  if (button) button.hidden = false;
  button?.addEventListener('click', openPdfModal);
  const modal = $('pdfModal');
  modal.addEventListener('click', (event) => {
    if (event.target === modal) closePdfModal();
  });
  $('btnPdfCancel').addEventListener('click', closePdfModal);
  $('btnPdfX').addEventListener('click', closePdfModal);
  modal.addEventListener('change', (event) => {
    if (event.target.matches('input') && !event.target.hasAttribute('data-byline')) schedulePdfPreview();
  });
  $('btnPdfRetry').addEventListener('click', () => schedulePdfPreview(0));
  $('pdfView').addEventListener('click', (event) => {
    const view = event.target.closest('[data-pdf-view]');
    if (view) setPdfView(view.dataset.pdfView);
  });
  $('pdfPages').addEventListener('click', onPagesClick);
  $('btnPdfGo').addEventListener('click', savePdf);
  bindBylineControls(bylineSaved);
}

// The image-card dialog's buttons, by delegation, so they work from the
// moment that dialog exists. Main window only.
function onCaptureClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  const modal = $('captureModal');
  if (target.closest('#btnCaptureX') || (modal && target === modal)) hideCapture();
  else if (target.closest('#btnCaptureCopy')) copyCapture();
  else if (target.closest('#btnCaptureSave')) saveCapture();
}

export function bindCapture() {
  if (AUX) return;
  document.addEventListener('click', onCaptureClick);
}

bindPrintEvents();
on('cardAsked', ({ range }) => captureRange(range));

// Tests reach the dialog's state through the page.
export { pdfState, captureState };
