// A selection copied from a rendered document carries the document's own
// text whatever the reading theme: upper-casing, the boxes a theme shows
// (front matter, line numbers, notes, sheet spacers) and the code blocks'
// labels and gutters are left out. A drawn diagram inside the selection is
// copied as its source, the way the file has it.
import { dropHeldPalette } from '../frame/palette.js';

const DECORATIONS = '.academic-meta, .academic-lines, .academic-notes, .sp-break, button, .code-language, .code-lines';

function selectionRoot(selection) {
  if (!selection || selection.isCollapsed || !selection.rangeCount) return null;
  const node = selection.getRangeAt(0).commonAncestorContainer;
  const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  return el?.closest('.prose') ?? (el?.querySelector?.('.prose') || null);
}

// Diagrams the selection holds whole are marked to be copied as their
// source; one only partly selected keeps the labels the reader picked.
function asPlainText(root, selection, read) {
  const drawn = [...root.querySelectorAll('figure.diagram:not([hidden])')]
    .filter((figure) => selection.containsNode(figure, false));
  // The hidden source before each is marked too, rather than found by a
  // `:has(+ …)` rule, which has WebKit match every earlier sibling again.
  const sources = drawn.map((figure) => figure.previousElementSibling).filter((el) => el?.hidden);
  for (const figure of drawn) figure.classList.add('copy-as-source');
  for (const el of sources) el.classList.add('copy-source');
  root.classList.add('reading-plain');
  try {
    return read();
  } finally {
    root.classList.remove('reading-plain');
    for (const figure of drawn) figure.classList.remove('copy-as-source');
    for (const el of sources) el.classList.remove('copy-source');
  }
}

export function readingSelectionText(selection = getSelection()) {
  const root = selectionRoot(selection);
  if (!root) return null;
  return asPlainText(root, selection, () => selection.toString());
}

function cloneSelection(selection) {
  const holder = document.createElement('div');
  for (let i = 0; i < selection.rangeCount; i++) holder.append(selection.getRangeAt(i).cloneContents());
  return holder;
}

// The copied markup: a marked diagram becomes its code block again.
function copiedMarkup(holder) {
  for (const figure of holder.querySelectorAll('figure.diagram.copy-as-source')) {
    const block = figure.previousElementSibling;
    if (block) block.hidden = false;
    figure.remove();
  }
  for (const el of holder.querySelectorAll(DECORATIONS)) el.remove();
  dropHeldPalette(holder);
  return holder.innerHTML;
}

function onCopy(event) {
  if (!event.clipboardData) return;
  const selection = getSelection();
  const root = selectionRoot(selection);
  if (!root) return;
  const [text, holder] = asPlainText(root, selection, () => [selection.toString(), cloneSelection(selection)]);
  event.clipboardData.setData('text/plain', text);
  event.clipboardData.setData('text/html', copiedMarkup(holder));
  event.preventDefault();
}

document.addEventListener('copy', onCopy);
