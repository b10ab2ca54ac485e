// The PDF dialog: the reader's choices, a live preview drawn from the very
// PDF the shell made, and saving that file (or, without the shell, the
// browser's own print dialog).
import { $ } from '../core/dom.js';
import { LS, app, isNative, storage } from '../core/state.js';
import { invoke, errorText } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { showModal, hideModal, isModalOpen } from '../frame/modal.js';
import { nativeDocument } from '../docs/docs.js';
import { activeDoc } from '../docs/state.js';
import { byline, syncBylineControls } from './byline.js';
import { sheetRatio } from './geometry.js';
import { applyPrintCSS, preparePrintLayout, printReadingLines } from './print.js';
import { drawPdfPages, endPdfPreview, setPdfView, warmPdfPreview } from './pdf-pages.js';

const PREVIEW_DELAY_MS = 160;
const GROUPS = [['pdfSize', LS.pdfSize, 'A4'], ['pdfMargin', LS.pdfMargin, 'normal'], ['pdfHeader', LS.pdfHeader, '1']];

export const pdfState = {
  generation: 0, preview: null, url: null, document: null,
  busy: false, saving: false, pending: false, timer: null, inPlace: false,
};

// Inside the native shell the preview is the real PDF; elsewhere the
// browser prints the page.
export function nativePdf() {
  return isNative;
}

// The note tells that Windows saves the very PDF of the preview: it shows
// only where that is so, with the live preview on Windows.
function pdfNoteHolds() {
  return nativePdf() && /windows/i.test(navigator.userAgent);
}

const modal = () => $('pdfModal');
const shown = () => isModalOpen(modal());
const chosen = (name) => document.querySelector(`#pdfModal input[name="${name}"]:checked`)?.value;

export function pdfOptions() {
  const value = byline();
  return {
    size: chosen('pdfSize') || 'A4',
    margin: chosen('pdfMargin') || 'normal',
    pages: (chosen('pdfHeader') || '1') === '1',
    bylineMode: value.mode,
    byline: value.text,
  };
}

export function persistPdfOptions(options) {
  storage.setItem(LS.pdfSize, options.size);
  storage.setItem(LS.pdfMargin, options.margin);
  storage.setItem(LS.pdfHeader, options.pages ? '1' : '0');
}

export function showPdfSheet() {
  const sheet = $('pdfSheet');
  if (sheet) sheet.style.aspectRatio = sheetRatio(chosen('pdfSize'));
}

function discard(id) {
  invoke('discard_pdf_preview', { id }).catch(() => {});
}

export function updatePdfControls() {
  const { saving, busy, pending, timer, preview } = pdfState;
  for (const input of document.querySelectorAll('#pdfModal input')) input.disabled = saving;
  $('btnPdfCancel').disabled = saving;
  $('btnPdfGo').disabled = saving || (nativePdf() && (busy || pending || !!timer || !preview));
  $('pdfPreviewPane').setAttribute('aria-busy', String(busy || pending));
  $('pdfPreviewPane').classList.toggle('busy', busy || pending);
}

function showStatus(text) {
  const status = $('pdfPreviewStatus');
  status.hidden = false;
  status.textContent = text;
}

export function forgetPdfPreview(key = 'pdfPreviewHint') {
  pdfState.generation += 1;
  if (pdfState.preview) discard(pdfState.preview.id);
  pdfState.preview = null;
  const frame = $('pdfPreviewFrame');
  frame.removeAttribute('src');
  frame.hidden = true;
  frame.classList.remove('ready');
  const list = $('pdfPages');
  list.replaceChildren();
  list.hidden = true;
  list.classList.remove('ready', 'refreshing');
  $('pdfView').hidden = true;
  $('pdfSheet').hidden = false;
  showPdfSheet();
  if (pdfState.url) URL.revokeObjectURL(pdfState.url);
  pdfState.url = null;
  $('btnPdfRetry').hidden = true;
  showStatus(t(key));
  updatePdfControls();
}

function selectStored() {
  for (const [name, key, fallback] of GROUPS) {
    const radios = [...document.querySelectorAll(`#pdfModal input[name="${name}"]`)];
    const stored = storage.getItem(key) ?? fallback;
    const match = radios.find((r) => r.value === stored) || radios.find((r) => r.value === fallback);
    if (match) match.checked = true;
  }
}

export function openPdfModal() {
  if (!String(app.raw ?? '').trim() || pdfState.saving) return;
  selectStored();
  syncBylineControls();
  forgetPdfPreview();
  pdfState.document = nativeDocument(activeDoc());
  $('pdfPreviewPane').hidden = !nativePdf();
  $('pdfNote').hidden = !pdfNoteHolds();
  modal().classList.toggle('with-preview', nativePdf());
  showModal(modal());
  schedulePdfPreview(0);
}

export function closePdfModal() {
  if (pdfState.saving) return;
  hideModal(modal());
  clearTimeout(pdfState.timer);
  pdfState.timer = null;
  pdfState.pending = false;
  if ($('pdfPreviewStatus')) forgetPdfPreview();
  pdfState.document = null;
  endPdfPreview();
}

export function schedulePdfPreview(delay = PREVIEW_DELAY_MS) {
  persistPdfOptions(pdfOptions());
  showPdfSheet();
  if (!nativePdf()) return;
  clearTimeout(pdfState.timer);
  pdfState.timer = null;
  forgetPdfPreview('pdfWorking');
  pdfState.pending = true;
  pdfState.timer = setTimeout(() => {
    pdfState.timer = null;
    preparePdfPreview();
  }, delay);
  updatePdfControls();
}

export function refreshPdfPreviewInPlace() {
  persistPdfOptions(pdfOptions());
  if (!nativePdf()) return;
  if (!pdfState.preview || $('pdfPages').hidden) {
    schedulePdfPreview();
    return;
  }
  pdfState.generation += 1;
  discard(pdfState.preview.id);
  pdfState.preview = null;
  pdfState.inPlace = true;
  pdfState.pending = true;
  $('pdfPages').classList.add('refreshing');
  updatePdfControls();
  preparePdfPreview();
}

// The engine's own viewer shows no PDF from a blob in a frame, so the frame
// shows the held preview where the shell serves it, on the page's origin.
function showFallback(preview) {
  const frame = $('pdfPreviewFrame');
  frame.hidden = false;
  frame.classList.add('ready');
  frame.src = `pdf-preview/${encodeURIComponent(preview.id)}.pdf#toolbar=0&navpanes=0&view=FitH`;
}

export async function preparePdfPreview() {
  if (pdfState.busy || pdfState.saving || !pdfState.document || !shown()) return;
  pdfState.pending = false;
  pdfState.busy = true;
  const generation = pdfState.generation;
  const doc = pdfState.document;
  const inPlace = pdfState.inPlace;
  const live = () => pdfState.generation === generation && pdfState.document === doc && shown();
  updatePdfControls();
  warmPdfPreview();
  try {
    const preview = await invoke('prepare_pdf', { document: doc, options: pdfOptions() });
    if (!live()) {
      if (preview?.id) discard(preview.id);
      return;
    }
    pdfState.preview = preview;
    performance.mark('quorvale:pdf-preview-answer');
    const grid = $('pdfPages').classList.contains('grid');
    const drawn = await drawPdfPages(preview.bytes, live, inPlace);
    if (!drawn && live()) showFallback(preview);
    if (grid && !$('pdfPages').hidden) setPdfView('grid');
    if (live()) {
      $('pdfPreviewStatus').hidden = true;
      $('pdfSheet').hidden = true;
    }
  } catch (error) {
    if (live()) {
      showStatus(`${t('pdfFail')}: ${errorText(error)}`);
      $('btnPdfRetry').hidden = false;
    }
  } finally {
    if (live()) {
      pdfState.inPlace = false;
      $('pdfPages').classList.remove('refreshing');
    }
    pdfState.busy = false;
    updatePdfControls();
    if (pdfState.pending && !pdfState.timer && pdfState.document && shown()) preparePdfPreview();
  }
}

async function printInBrowser() {
  persistPdfOptions(pdfOptions());
  applyPrintCSS();
  closePdfModal();
  preparePrintLayout();
  await document.fonts?.ready;
  printReadingLines();
  window.print();
}

export async function savePdf() {
  if (pdfState.busy || pdfState.saving || pdfState.pending || pdfState.timer) return;
  if (!nativePdf()) {
    await printInBrowser();
    return;
  }
  if (!pdfState.preview) return;
  pdfState.saving = true;
  updatePdfControls();
  try {
    const path = await invoke('save_pdf_preview', { id: pdfState.preview.id });
    pdfState.saving = false;
    if (typeof path === 'string' && path) {
      closePdfModal();
      toast(t('pdfSaved'));
    }
  } catch (error) {
    toast(`${t('pdfFail')}: ${errorText(error)}`);
  } finally {
    pdfState.saving = false;
    updatePdfControls();
  }
}
