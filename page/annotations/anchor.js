// Finding a quoted passage in the rendered text again, and wrapping it in
// marks. The text model is the visible prose as one string (formulas read as
// "$" + TeX + "$") with the text nodes and formulas that make it up.

export const ANNO_SKIP = '.academic-meta, .academic-lines, .academic-notes, .academic-print-number, .academic-print-note, '
  + 'button, svg, .katex, .code-language, .code-lines, .alert-title, .fn-back, figure.diagram, [hidden]';

const CONTEXT = 32;
export const EXACT_MAX = 4000;

function texOf(formula) {
  const source = formula.querySelector('annotation[encoding="application/x-tex"]');
  const tex = source ? source.textContent.trim() : '';
  return tex || formula.textContent.trim();
}

export function textModel(root) {
  const nodes = [];
  let text = '';
  const add = (node, value, atom) => {
    if (!value) return;
    nodes.push({ node, start: text.length, len: value.length, atom });
    text += value;
  };
  const walk = (parent) => {
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === Node.TEXT_NODE) add(node, node.nodeValue, false);
      else if (node.nodeType !== Node.ELEMENT_NODE) continue;
      else if (node.classList.contains('katex')) add(node, `$${texOf(node)}$`, true);
      else if (!node.matches(ANNO_SKIP)) walk(node);
    }
  };
  if (root) walk(root);
  return { text, nodes };
}

// The prose's model is kept between actions: walking a long document costs
// more than any one change. Wrapping and unwrapping here keep it true; any
// other change of the text (a render, a late diagram) makes the next call
// walk again. Changes inside left-out content leave the text as it was.
const kept = { root: null, model: null, observer: null };

const leftOut = (node) => node.nodeType === Node.ELEMENT_NODE && node.matches(ANNO_SKIP);

function keepsText(record) {
  // A list of children changed, or a node inside: left out when its host is.
  const host = record.type === 'childList' ? record.target : record.target.parentElement;
  const skipped = host?.closest(ANNO_SKIP);
  if (skipped && skipped !== kept.root && kept.root?.contains(skipped)) return true;
  if (record.type !== 'childList') return false;
  const moved = [...record.addedNodes, ...record.removedNodes];
  return moved.every((node) => leftOut(node) || node.nodeType === Node.COMMENT_NODE);
}

function forgetModel() {
  kept.observer?.disconnect();
  Object.assign(kept, { root: null, model: null });
}

// The kept model if nothing but this module changed the text since it was made.
function keptModel(root) {
  if (!root || kept.root !== root || !kept.model) return null;
  if (kept.observer.takeRecords().every(keepsText)) return kept.model;
  forgetModel();
  return null;
}

export function proseModel(root) {
  const model = keptModel(root);
  if (model || !root) return model ?? textModel(root);
  kept.observer ??= new MutationObserver((records) => {
    if (!records.every(keepsText)) forgetModel();
  });
  kept.observer.disconnect();
  kept.observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['hidden'] });
  return Object.assign(kept, { root, model: textModel(root) }).model;
}

// After a change this module made and folded into the model itself.
function settleModel(model) {
  if (model === kept.model) kept.observer.takeRecords();
}

const isSpace = (ch) => /\s/u.test(ch);

// The first model node that does not end before the range starts: the nodes
// are in document order, so the nodes a range touches are one run from there.
function firstTouched(range, nodes) {
  let lo = 0;
  let hi = nodes.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const { node, len, atom } = nodes[mid];
    const end = atom ? node.childNodes.length : len;
    let before;
    try {
      before = range.comparePoint(node, end) < 0;
    } catch {
      before = false;
    }
    if (before) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The model's offset just before `node`.
export function offsetBefore(model, node) {
  const range = document.createRange();
  range.setStartBefore(node);
  const i = firstTouched(range, model.nodes);
  return i < model.nodes.length ? model.nodes[i].start : model.text.length;
}

// [start, end] of a selection in the model's text, trimmed of white space; a
// formula the range touches at all counts whole.
export function rangeOffsets(range, model) {
  let s = -1;
  let e = -1;
  const { nodes } = model;
  for (let i = firstTouched(range, nodes); i < nodes.length; i += 1) {
    const { node, start, len, atom } = nodes[i];
    if (!range.intersectsNode(node)) break;
    const from = !atom && node === range.startContainer ? range.startOffset : 0;
    const to = !atom && node === range.endContainer ? range.endOffset : len;
    if (to <= from) continue;
    if (s < 0) s = start + from;
    e = start + to;
  }
  if (s < 0) return null;
  const { text } = model;
  while (s < e && isSpace(text[s])) s += 1;
  while (e > s && isSpace(text[e - 1])) e -= 1;
  return e > s ? [s, e] : null;
}

// The record's quote and up to 32 code units of context on each side.
export function quoteAt(text, s, e) {
  return {
    exact: text.slice(s, e),
    prefix: text.slice(Math.max(0, s - CONTEXT), s),
    suffix: text.slice(e, Math.min(text.length, e + CONTEXT)),
  };
}

// The occurrence of `exact` whose neighbours agree best with the stored
// context; -1 when there is none. Among equal scores the one nearest the
// offset the quote had when it was made (`start`, when the record has one)
// wins, else the earliest: a passage repeated many times keeps its place.
export function locateQuote(text, anchor) {
  const exact = typeof anchor?.exact === 'string' ? anchor.exact : '';
  if (!exact) return -1;
  const prefix = typeof anchor.prefix === 'string' ? anchor.prefix : '';
  const suffix = typeof anchor.suffix === 'string' ? anchor.suffix : '';
  const hint = Number.isFinite(anchor.start) ? anchor.start : null;
  const full = prefix.length + suffix.length;
  // Where it was made, with all its context, nothing can beat: thousands of
  // records then cost no search of the text from its start.
  if (Number.isInteger(hint) && hint >= 0 && text.startsWith(exact, hint) && text.endsWith(prefix, hint)
    && text.startsWith(suffix, hint + exact.length)) return hint;
  let best = -1;
  let bestScore = -1;
  for (let i = text.indexOf(exact); i >= 0; i = text.indexOf(exact, i + 1)) {
    let score = 0;
    for (let k = 1; k <= prefix.length && i - k >= 0; k += 1) {
      if (text[i - k] !== prefix[prefix.length - k]) break;
      score += 1;
    }
    const after = i + exact.length;
    for (let k = 0; k < suffix.length && after + k < text.length; k += 1) {
      if (text[after + k] !== suffix[k]) break;
      score += 1;
    }
    const nearer = hint !== null && score === bestScore && Math.abs(i - hint) < Math.abs(best - hint);
    if (score > bestScore || nearer) {
      best = i;
      bestScore = score;
    }
    if (score === full && (hint === null || i >= hint)) break;
  }
  return best;
}

const SPACE_HOSTS = new Set(['P', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TD', 'TH', 'DT', 'DD', 'FIGCAPTION', 'A', 'STRONG', 'EM', 'SPAN']);

// White space between inline pieces of one paragraph is marked so the band
// has no gaps; at the ends and between blocks it is not.
function keepSpace(node, start, len, s, e) {
  return start > s && start + len < e && !!node.previousSibling && !!node.nextSibling
    && SPACE_HOSTS.has(node.parentElement?.tagName);
}

function firstOverlap(nodes, s) {
  let lo = 0;
  let hi = nodes.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (nodes[mid].start + nodes[mid].len <= s) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Wraps [s, e) of the model in marks made by `maker` and answers them in
// document order. The model is kept true to the page (split text nodes take
// their own entries), so one model serves many wraps in a row.
export function wrapRange(model, s, e, maker) {
  const marks = [];
  const { nodes } = model;
  let i = firstOverlap(nodes, s);
  while (i < nodes.length && nodes[i].start < e) {
    const entry = nodes[i];
    const { node, start, len } = entry;
    if (entry.atom) {
      const mark = maker();
      node.parentNode.insertBefore(mark, node);
      mark.append(node);
      marks.push(mark);
      i += 1;
      continue;
    }
    const a = Math.max(s, start) - start;
    const b = Math.min(e, start + len) - start;
    if (!/\S/u.test(node.nodeValue.slice(a, b)) && !keepSpace(node, start, len, s, e)) {
      i += 1;
      continue;
    }
    const parts = [];
    if (b < len) node.splitText(b);
    const tail = node.nextSibling;
    let middle = node;
    if (a > 0) {
      middle = node.splitText(a);
      parts.push({ node, start, len: a, atom: false });
    }
    parts.push({ node: middle, start: start + a, len: b - a, atom: false });
    if (b < len) parts.push({ node: tail, start: start + b, len: len - b, atom: false });
    const mark = maker();
    middle.parentNode.insertBefore(mark, middle);
    mark.append(middle);
    marks.push(mark);
    nodes.splice(i, 1, ...parts);
    i += parts.length;
  }
  settleModel(model);
  return marks;
}

// Text nodes merged away by `normalize` join the entry before them, which
// must be the node that took their text; anything else walks again. Only the
// entries [from, to) can have changed: the rest are not visited, so one
// highlight among thousands costs no walk of the whole model.
function refit(model, from, to) {
  const nodes = [];
  const grown = new Set();
  for (const entry of model.nodes.slice(from, to)) {
    const prev = nodes[nodes.length - 1];
    if (entry.atom || entry.node.parentNode) nodes.push(entry);
    else if (prev && !prev.atom && prev.start + prev.len === entry.start) {
      nodes[nodes.length - 1] = { ...prev, len: prev.len + entry.len };
      grown.add(nodes.length - 1);
    } else return false;
  }
  for (const i of grown) if (nodes[i].node.nodeValue.length !== nodes[i].len) return false;
  model.nodes.splice(from, to - from, ...nodes);
  return true;
}

// The model's entries [from, to) that normalizing `parents` can change: those
// inside them, and one on each side.
function entriesWithin(model, parents) {
  const span = { from: model.nodes.length, to: 0 };
  const range = document.createRange();
  for (const parent of parents) {
    if (!parent.parentNode) return { from: 0, to: model.nodes.length };
    range.setStartBefore(parent);
    span.from = Math.min(span.from, Math.max(0, firstTouched(range, model.nodes) - 1));
    range.setStartAfter(parent);
    span.to = Math.max(span.to, Math.min(model.nodes.length, firstTouched(range, model.nodes) + 1));
  }
  return span;
}

// The marks of one highlight give their content back to the page.
export function unwrapMarks(root, id, marks = [...root.querySelectorAll(`mark.anno[data-anno="${CSS.escape(id)}"]`)]) {
  const model = keptModel(root);
  const parents = new Set();
  for (const mark of marks) {
    parents.add(mark.parentNode);
    mark.replaceWith(...mark.childNodes);
  }
  const span = model && entriesWithin(model, parents);
  for (const parent of parents) parent.normalize();
  if (model && refit(model, span.from, span.to)) settleModel(model);
  else if (model) forgetModel();
}
