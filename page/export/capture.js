// Image cards: a selected passage laid out on a 720 px card with the
// signature and the document's name, rendered to a PNG at twice its size.
import { $ } from '../core/dom.js';
import { app, isNative } from '../core/state.js';
import { invoke, errorText } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { showModal, hideModal, isModalOpen } from '../frame/modal.js';
import { hideSelBar } from '../annotations/selbar.js';
import { syncBylineControls } from './byline.js';
import { captureCard, decorateAcademicCard } from './capture-card.js';

export const captureState = { lib: null, blob: null, url: '', name: '', range: null };

const PIXEL_RATIO = 2;
const BLANK_IMAGE = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

export function loadHtmlToImage() {
  if (!captureState.lib) {
    captureState.lib = new Promise((resolve, reject) => {
      if (globalThis.htmlToImage) {
        resolve(globalThis.htmlToImage);
        return;
      }
      const script = document.createElement('script');
      script.src = 'vendor/html-to-image.js';
      script.onload = () => (globalThis.htmlToImage ? resolve(globalThis.htmlToImage) : reject(new Error('html-to-image')));
      script.onerror = () => reject(new Error('html-to-image'));
      document.head.append(script);
    }).catch((error) => {
      captureState.lib = null;
      throw error;
    });
  }
  return captureState.lib;
}

// Code blocks and scrolling tables at either end are taken whole.
export function wholeBlocks(range) {
  const prose = $('prose');
  const wide = range.cloneRange();
  const blockOf = (node) => {
    const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    const block = el?.closest('pre, .table-scroll');
    return block && prose?.contains(block) ? block : null;
  };
  const start = blockOf(range.startContainer);
  if (start) wide.setStartBefore(start);
  const end = blockOf(range.endContainer);
  if (end) wide.setEndAfter(end);
  return wide;
}

const pad2 = (n) => String(n).padStart(2, '0');

export function captureFileName(name = app.filename, now = new Date()) {
  const stem = name ? String(name).replace(/\.(md|markdown|txt)$/i, '') : 'Quorvale';
  const date = `${now.getFullYear()}${pad2(now.getMonth() + 1)}${pad2(now.getDate())}`;
  return `${stem}-${date}-${pad2(now.getHours())}${pad2(now.getMinutes())}.png`;
}

async function render(card, lib) {
  const skipFonts = app.reading === 'default' && !card.querySelector('.katex');
  const options = { pixelRatio: PIXEL_RATIO, skipFonts, imagePlaceholder: BLANK_IMAGE, cacheBust: false };
  let blob;
  try {
    blob = await lib.toBlob(card, options);
  } catch (error) {
    if (skipFonts) throw error;
    blob = await lib.toBlob(card, { ...options, skipFonts: true });
  }
  if (!blob) throw new Error('empty image');
  return blob;
}

export async function captureRange(range, redraw = false) {
  if (!range) return;
  captureState.range = range;
  const wide = wholeBlocks(range);
  const card = captureCard(wide);
  getSelection()?.removeAllRanges();
  hideSelBar();
  const host = $('captureHost');
  host.replaceChildren(card);
  decorateAcademicCard(card, wide);
  const box = $('capturePreview');
  const img = $('captureImg');
  if (!redraw) {
    if (captureState.url) URL.revokeObjectURL(captureState.url);
    captureState.blob = null;
    captureState.url = '';
    img.removeAttribute('src');
    box.setAttribute('aria-busy', 'true');
    box.classList.add('busy');
    $('btnCaptureCopy').disabled = true;
    $('btnCaptureSave').disabled = true;
    syncBylineControls();
    showModal($('captureModal'));
    toast(t('captureWorking'));
  } else {
    box.classList.add('refreshing');
  }
  try {
    const lib = await loadHtmlToImage();
    await document.fonts?.ready;
    const blob = await render(card, lib);
    const previous = captureState.url;
    captureState.blob = blob;
    captureState.url = URL.createObjectURL(blob);
    captureState.name = captureFileName();
    img.style.width = `${card.offsetWidth}px`;
    img.src = captureState.url;
    if (redraw && previous) URL.revokeObjectURL(previous);
    $('btnCaptureCopy').disabled = false;
    $('btnCaptureSave').disabled = false;
    $('toast')?.classList.remove('on');
  } catch (error) {
    console.warn('The image card could not be rendered', error);
    if (!redraw) hideModal($('captureModal'));
    toast(t('captureFail'));
  } finally {
    box.removeAttribute('aria-busy');
    box.classList.remove('busy');
    box.classList.remove('refreshing');
    host.replaceChildren();
  }
}

export function hideCapture() {
  hideModal($('captureModal'));
}

export function captureShown() {
  return isModalOpen($('captureModal'));
}

export async function copyCapture() {
  if (!captureState.blob) return;
  try {
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': captureState.blob })]);
    toast(t('captureCopied'));
  } catch {
    toast(t('pasteFail'));
  }
}

export async function saveCapture() {
  const { blob, name } = captureState;
  if (!blob) return;
  try {
    if (isNative) {
      const data = Array.from(new Uint8Array(await blob.arrayBuffer()));
      const path = await invoke('save_image', { name, data });
      if (typeof path === 'string' && path) toast(t('captureSaved'));
      return;
    }
    const link = document.createElement('a');
    link.href = captureState.url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    toast(t('captureSaved'));
  } catch (error) {
    const text = typeof error === 'string' ? error : error instanceof Error && isNative ? errorText(error) : '';
    toast(text ? `${t('captureFail')}: ${text}` : t('captureFail'));
  }
}
