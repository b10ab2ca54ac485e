// Every clipboard access of the page goes through these helpers.
import { hasClipboard, readClipboardText } from '../core/bridge.js';

// In the shell the clipboard is read by the shell: the engine refuses the
// page text that another program copied.
export async function readText() {
  if (hasClipboard) return String((await readClipboardText()) ?? '');
  if (!navigator.clipboard?.readText) throw new Error('No clipboard');
  return navigator.clipboard.readText();
}

export async function writeText(text) {
  if (!navigator.clipboard?.writeText) throw new Error('No clipboard');
  await navigator.clipboard.writeText(String(text));
}

export function canWriteRich() {
  return typeof ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function';
}

// Writes HTML with a plain-text alternative in one clipboard item.
export async function writeRich(html, plain) {
  if (!canWriteRich()) throw new Error('No multi-format clipboard');
  const item = new ClipboardItem({
    'text/html': new Blob([html], { type: 'text/html' }),
    'text/plain': new Blob([plain], { type: 'text/plain' }),
  });
  await navigator.clipboard.write([item]);
}
