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
import { readingSettles } from '../reading/framework.js';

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

// Every @font-face rule the page has, through imports and grouping rules:
// KaTeX's faces reach the page only through render.css's @import.
function faceRules(rules, out = []) {
  for (const rule of rules) {
    if (rule instanceof CSSFontFaceRule) out.push(rule);
    else if (rule instanceof CSSImportRule) faceRules(rule.styleSheet?.cssRules ?? [], out);
    else if (rule.cssRules) faceRules(rule.cssRules, out);
  }
  return out;
}

const familyName = (name) => name.trim().replace(/^["']|["']$/g, '');

function familiesUsed(card) {
  const used = new Set();
  const add = (style) => style.fontFamily.split(',').forEach((name) => used.add(familyName(name)));
  for (const el of [card, ...card.querySelectorAll('*')]) {
    add(getComputedStyle(el));
    add(getComputedStyle(el, '::before'));
    add(getComputedStyle(el, '::after'));
  }
  return used;
}

const fontData = new Map();

function dataUrl(url) {
  if (!fontData.has(url)) {
    const read = fetch(url).then((res) => {
      if (!res.ok) throw new Error(`${res.status} ${url}`);
      return res.blob();
    }).then((blob) => new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    }));
    read.catch(() => fontData.delete(url));
    fontData.set(url, read);
  }
  return fontData.get(url);
}

// The card is drawn from a standalone SVG image, which can load nothing, so
// each face the card uses goes in whole as data: one source, the first woff2.
export async function fontEmbedCss(card) {
  const used = familiesUsed(card);
  const sheets = [...document.styleSheets].flatMap((sheet) => {
    try { return faceRules(sheet.cssRules); } catch { return []; }
  });
  const faces = await Promise.all(sheets.filter((rule) => used.has(familyName(rule.style.getPropertyValue('font-family')))).map(async (rule) => {
    const sources = [...rule.style.getPropertyValue('src').matchAll(/url\((["']?)([^"')]+)\1\)\s*(?:format\((["']?)([^"')]+)\3\))?/g)];
    const source = sources.find((m) => m[4] === 'woff2') || sources[0];
    if (!source) return '';
    const base = rule.parentStyleSheet?.href || document.baseURI;
    const data = await dataUrl(new URL(source[2], base).href);
    const keep = ['font-family', 'font-weight', 'font-style', 'font-stretch', 'unicode-range']
      .map((name) => [name, rule.style.getPropertyValue(name)]).filter(([, value]) => value)
      .map(([name, value]) => `${name}: ${value};`).join(' ');
    return `@font-face { ${keep} src: url("${data}")${source[4] ? ` format("${source[4]}")` : ''}; }`;
  }));
  return faces.filter(Boolean).join('\n');
}

// The image library copies each computed style onto its copy of the card but
// writes font sizes up to a pixel smaller (whole pixels, less 0.1), so the
// image's lines would wrap elsewhere than the card's, where line numbers were
// placed. Each size goes as the element's own inline style instead, which the
// copy keeps.
function keepFontSizes(card) {
  for (const el of [card, ...card.querySelectorAll('*')]) el.style.fontSize = getComputedStyle(el).fontSize;
  return [...getComputedStyle(document.documentElement)].filter((name) => name !== 'font-size');
}

async function render(card, lib) {
  const skipFonts = app.reading === 'default' && !card.querySelector('.katex');
  const options = {
    pixelRatio: PIXEL_RATIO, skipFonts, imagePlaceholder: BLANK_IMAGE, cacheBust: false,
    includeStyleProperties: keepFontSizes(card),
  };
  if (!skipFonts) options.fontEmbedCSS = await fontEmbedCss(card);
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
    if (app.reading === 'academic') {
      await readingSettles();
      decorateAcademicCard(card, wide);
    }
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
