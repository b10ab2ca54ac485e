// A selection copied from a rendered document carries the document's own
// text whatever the reading theme: upper-casing, the boxes a theme shows
// (front matter, line numbers, notes, sheet spacers) and the code blocks'
// labels and gutters are left out.
const DECORATIONS = '.academic-meta, .academic-lines, .academic-notes, .sp-break, button, .code-language, .code-lines';

function selectionRoot(selection) {
  if (!selection || selection.isCollapsed || !selection.rangeCount) return null;
  const node = selection.getRangeAt(0).commonAncestorContainer;
  const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  return el?.closest('.prose') ?? (el?.querySelector?.('.prose') || null);
}

export function readingSelectionText(selection = getSelection()) {
  const root = selectionRoot(selection);
  if (!root) return null;
  root.classList.add('reading-plain');
  try {
    return selection.toString();
  } finally {
    root.classList.remove('reading-plain');
  }
}

function onCopy(event) {
  if (!event.clipboardData) return;
  const selection = getSelection();
  const text = readingSelectionText(selection);
  if (text === null) return;
  const holder = document.createElement('div');
  for (let i = 0; i < selection.rangeCount; i++) holder.append(selection.getRangeAt(i).cloneContents());
  for (const el of holder.querySelectorAll(DECORATIONS)) el.remove();
  event.clipboardData.setData('text/plain', text);
  event.clipboardData.setData('text/html', holder.innerHTML);
  event.preventDefault();
}

document.addEventListener('copy', onCopy);
