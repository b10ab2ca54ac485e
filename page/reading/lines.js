// Rendered text lines: which nodes count, where each line sits, and the line
// numbers painted near the viewport. The export area uses the walker and
// `atomBox` for numbers on paper.
import { nextFrame } from '../core/dom.js';

const SKIPPED = 'button, svg, math, .katex-mathml, .code-lines, .code-language, .academic-lines, .academic-notes, .academic-print-number, .academic-print-note, [hidden]';
const ATOM = '.katex, .math-display, tr';
const SLICE_MS = 5;
const SAME_LINE_PX = 6;
const ROW_CAP_PX = 24;
const PAINT_MARGIN_PX = 250;
const NUMBER_HALF_PX = 6;

// The walker visits a node only when no element between it and the root was
// rejected, and it rejects an atom's own children: the one atom a visited
// node can stand in is its parent. A look up every ancestor of every node
// cost more than reading the boxes on a long text.
function rejected(root, node) {
  const parent = node.parentElement;
  return !!parent && parent !== root && parent.matches(ATOM);
}

export function readingWalker(root) {
  return document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (rejected(root, node)) return NodeFilter.FILTER_REJECT;
      if (node.nodeType === Node.TEXT_NODE) {
        return /\S/.test(node.data) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
      }
      if (node.matches(SKIPPED)) return NodeFilter.FILTER_REJECT;
      if (node.matches(ATOM)) return NodeFilter.FILTER_ACCEPT;
      return NodeFilter.FILTER_SKIP;
    },
  });
}

function firstText(el) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (/\S/.test(node.data) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  });
  return walker.nextNode();
}

// One range reads every box. The engine keeps each range it was given up to
// date at every later change of the tree until the range is collected, so a
// range per text node of a long document makes the next edits (typed
// headings, sheets) crawl.
const probe = document.createRange();

function textRects(node) {
  probe.selectNodeContents(node);
  return probe.getClientRects();
}

// Lets go of the last node read, so an old document is not kept.
function releaseProbe() {
  probe.setStart(document, 0);
  probe.collapse(true);
}

export function atomBox(el) {
  if (el.tagName !== 'TR') return el.getBoundingClientRect();
  const text = firstText(el);
  if (text) {
    const first = textRects(text)[0];
    if (first) return first;
  }
  const box = el.getBoundingClientRect();
  return { top: box.top, left: box.left, width: box.width, height: Math.min(box.height, ROW_CAP_PX) };
}

function itemBoxes(node) {
  if (node.nodeType === Node.ELEMENT_NODE) return [atomBox(node)];
  return textRects(node);
}

// Sorted centres, one per line: a centre within 6 px of the one before it is
// the same line.
export function collapseLines(centres) {
  const sorted = [...centres].sort((a, b) => a - b);
  return sorted.filter((y, i) => i === 0 || y - sorted[i - 1] > SAME_LINE_PX);
}

// Walks the root in slices of about 5 ms, one per animation frame, so a long
// document keeps scrolling. Answers null once `live()` turns false.
export async function measureLines(root, live) {
  await nextFrame();
  try {
    return await measureSlices(root, live);
  } finally {
    releaseProbe();
  }
}

async function measureSlices(root, live) {
  const walker = readingWalker(root);
  const centres = [];
  let node = walker.nextNode();
  while (node) {
    if (!live()) return null;
    const started = performance.now();
    const base = root.getBoundingClientRect().top;
    while (node && performance.now() - started <= SLICE_MS) {
      const parent = node.parentElement;
      if (parent && parent.getClientRects().length) {
        for (const box of itemBoxes(node)) {
          if (box.width > 0 && box.height > 0) centres.push(box.top + box.height / 2 - base);
        }
      }
      node = walker.nextNode();
    }
    if (node) await nextFrame();
  }
  if (!live()) return null;
  return collapseLines(centres);
}

function firstAtOrBelow(list, value) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function paintLines(state) {
  const base = state.root.getBoundingClientRect().top;
  const view = state.scroll.getBoundingClientRect();
  const low = view.top - base - PAINT_MARGIN_PX;
  const high = view.bottom - base + PAINT_MARGIN_PX;
  const spans = [];
  for (let i = firstAtOrBelow(state.positions, low); i < state.positions.length && state.positions[i] < high; i++) {
    const span = document.createElement('span');
    span.textContent = String(i + 1);
    span.style.top = `${state.positions[i] - NUMBER_HALF_PX}px`;
    spans.push(span);
  }
  state.box.replaceChildren(...spans);
}
