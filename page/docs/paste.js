// Text that does not come through the shell's loader: the clipboard, files
// chosen or dropped in a plain browser page, and the drop overlay.
import { $, isTextField } from '../core/dom.js';
import { AUX, isNative } from '../core/state.js';
import { emit } from '../core/events.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { readText } from '../render/clipboard.js';
import { applyLayout } from '../frame/theme.js';
import { pastedAnnotations } from './state.js';
import { upsertDoc, activateDoc } from './docs.js';

export { isTextField as textInputTarget };

const MAX_BYTES = 33554432;

// Counts every paste of the page's life, closed documents included.
let pasteSequence = 0;
let dragDepth = 0;

export async function pasteToRead() {
  if (AUX) return;
  let text;
  try {
    text = await readText();
  } catch {
    toast(t('pasteFail'));
    return;
  }
  if (!String(text ?? '').trim()) return;
  pasteSequence += 1;
  const name = pasteSequence >= 2 ? `${t('untitled')} ${pasteSequence}` : t('untitled');
  const id = upsertDoc(name, text, null, '', { ephemeral: true });
  pastedAnnotations.set(`paste:${id}`, []);
  activateDoc(id);
  toast(t('pastedReading'));
}

function encodingOf(bytes) {
  if (bytes[0] === 0xFF && bytes[1] === 0xFE) return 'utf-16le';
  if (bytes[0] === 0xFE && bytes[1] === 0xFF) return 'utf-16be';
  return 'utf-8';
}

export async function readBrowserFile(file) {
  const name = String(file?.name ?? '');
  if (!/\.(md|markdown|txt)$/i.test(name) || !(file.size <= MAX_BYTES)) throw new Error(t('fileType'));
  const bytes = new Uint8Array(await file.arrayBuffer());
  // Strict decoding; the decoder drops a leading mark of its own encoding.
  const text = new TextDecoder(encodingOf(bytes), { fatal: true }).decode(bytes);
  if (text.includes('\u0000')) throw new Error(t('openFail'));
  return text;
}

export async function openFiles(files) {
  const list = files ? [...files] : [];
  if (!list.length) return;
  let last = null;
  for (const file of list) {
    try {
      const text = await readBrowserFile(file);
      last = upsertDoc(file.name || 'document.md', text, null, '');
    } catch (error) {
      toast(error && error.message ? error.message : t('openFail'));
    }
  }
  if (last) activateDoc(last);
  applyLayout();
}

export function setDropOverlay(on) {
  $('dropOverlay')?.classList.toggle('on', !!on);
}

// Enter and leave are counted so that moving over child elements does not
// make the overlay flicker. In the shell the window itself takes the drop.
export function bindDrops() {
  window.addEventListener('dragenter', (event) => {
    event.preventDefault();
    dragDepth += 1;
    setDropOverlay(true);
  });
  window.addEventListener('dragleave', (event) => {
    event.preventDefault();
    dragDepth = Math.max(0, dragDepth - 1);
    if (!dragDepth) setDropOverlay(false);
  });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    setDropOverlay(false);
    if (isNative || !event.dataTransfer) return;
    const files = [...event.dataTransfer.files];
    if (AUX && AUX.role === 'float') emit('floatFilesCame', { dropped: files });
    else openFiles(files);
  });
  const input = $('fileInput');
  input?.addEventListener('change', async () => {
    const files = [...(input.files || [])];
    input.value = '';
    await openFiles(files);
  });
}
