// The preview's pages, drawn by pdf.js from the PDF the shell produced.
import { $ } from '../core/dom.js';
import { t } from '../i18n/i18n.js';

// The library, and a worker kept warm while the PDF dialog is open: starting
// one costs about as long as reading the whole PDF.
const lib = { promise: null, worker: null, warm: false };
const PORTRAIT_MAX_PX = 620;
const FLASH_MS = 1000;

// pdf.js ships as a module only, so it is imported rather than added as a
// classic script; the worker is its module twin beside it.
export function loadPdfJs() {
  if (!lib.promise) {
    lib.promise = import('../vendor/pdfjs/pdf.min.js').then((pdfjs) => {
      pdfjs.GlobalWorkerOptions.workerSrc = new URL('../vendor/pdfjs/pdf.worker.min.js', import.meta.url).href;
      return pdfjs;
    }).catch(() => {
      lib.promise = null;
      throw new Error('pdf.js');
    });
  }
  return lib.promise;
}

// Starts the library and its worker while the shell is still making the
// PDF; each document read in the meantime takes its own worker.
export function warmPdfPreview() {
  lib.warm = true;
  loadPdfJs().then((pdfjs) => {
    if (lib.worker || !lib.warm) return;
    const worker = new pdfjs.PDFWorker();
    lib.worker = worker;
    worker.promise.catch(() => {
      if (lib.worker === worker) lib.worker = null;
      worker.destroy();
    });
  }).catch(() => {});
}

export function endPdfPreview() {
  lib.warm = false;
  lib.worker?.destroy();
  lib.worker = null;
}

function pageFigure(number, canvas) {
  const figure = document.createElement('figure');
  figure.className = 'pdf-page';
  figure.dataset.page = String(number);
  const caption = document.createElement('figcaption');
  caption.textContent = String(number);
  figure.append(canvas, caption);
  return figure;
}

// Answers false when the library cannot read the bytes; true otherwise,
// also when the job went stale (`live()` false) on the way.
export async function drawPdfPages(bytes, live, inPlace) {
  let task;
  let pdf;
  try {
    const pdfjs = await loadPdfJs();
    // Glyphs are drawn as shapes: loading the PDF's fonts into the page
    // took the engine seconds before the first sheet showed.
    task = pdfjs.getDocument({ data: new Uint8Array(bytes), isEvalSupported: false, disableFontFace: true,
      ...(lib.worker ? { worker: lib.worker } : {}) });
    pdf = await task.promise;
  } catch (error) {
    console.warn('The preview PDF could not be read', error);
    task?.destroy();
    return false;
  }
  // Destroying the document leaves a warm worker running.
  try {
    return await drawPages(pdf, live, inPlace);
  } finally {
    task.destroy();
  }
}

async function drawPages(pdf, live, inPlace) {
  if (!live()) return true;
  const list = $('pdfPages');
  const scroll = list.scrollTop;
  const target = inPlace ? document.createDocumentFragment() : list;
  if (!inPlace) list.replaceChildren();
  list.hidden = false;
  list.classList.add('ready');
  $('pdfView').hidden = false;
  $('pdfCount').textContent = t('pdfPageCount').replace('{n}', String(pdf.numPages));
  const room = Math.max(240, Math.min(list.clientWidth - 48, 720));
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  for (let n = 1; n <= pdf.numPages; n += 1) {
    if (!live()) return true;
    const page = await pdf.getPage(n);
    const base = page.getViewport({ scale: 1 });
    const fit = base.width > base.height ? room : Math.min(room, PORTRAIT_MAX_PX);
    const viewport = page.getViewport({ scale: (fit / base.width) * ratio });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.style.width = `${canvas.width / ratio}px`;
    canvas.setAttribute('aria-label', `Page ${n}`);
    target.append(pageFigure(n, canvas));
    await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
    if (n === 1 && !inPlace) performance.mark('quorvale:pdf-preview-first-page');
  }
  if (inPlace && live()) {
    list.replaceChildren(target);
    list.scrollTop = scroll;
  }
  return true;
}

export function setPdfView(view) {
  const list = $('pdfPages');
  const grid = view === 'grid';
  list.classList.toggle('grid', grid);
  for (const button of document.querySelectorAll('#pdfView [data-pdf-view]')) {
    button.setAttribute('aria-pressed', String(button.dataset.pdfView === view));
  }
  const first = list.querySelector('canvas');
  let thumb = 128;
  if (first && first.width > first.height) thumb = 190;
  else if (first && first.height > 2.2 * first.width) thumb = 70;
  list.style.setProperty('--pdf-thumb', `${thumb}px`);
  list.scrollTop = 0;
}

// In the overview a click opens that page in the page view.
export function onPagesClick(event) {
  const list = $('pdfPages');
  const figure = event.target.closest('.pdf-page');
  if (!figure || !list.classList.contains('grid')) return;
  setPdfView('pages');
  list.scrollTop = Math.max(0, figure.offsetTop - 50);
  figure.classList.add('flash');
  setTimeout(() => figure.classList.remove('flash'), FLASH_MS);
}
