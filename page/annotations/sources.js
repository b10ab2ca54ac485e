// Where a quote stands in the Markdown source. The page shows rendered text
// and Markdown syntax is punctuation, so both sides are reduced to letters
// and digits before they are compared.
import { locateQuote } from './anchor.js';

const WORD = /[\p{L}\p{N}]/u;
const WORDS = /[\p{L}\p{N}]/gu;
const FENCE = /^\s{0,3}(`{3,}|~{3,})/;
const LIST_MARKER = /^((?:\s*>)*\s*)(?:\d{1,9}[.)]|[-*+])\s+(?:\[[ xX]\]\s)?/;
const IMAGE = /!\[[^\]]*\]\([^)]*\)/g;
const LINK_TARGET = /\]\([^)]*\)/g;
const TAG = /<\/?[A-Za-z][^>]*>/g;
const ENTITY = /&(?:[A-Za-z]+|#\d+);/g;

export function lettersOf(text) {
  return (String(text ?? '').match(WORDS) || []).join('');
}

function proseLine(line) {
  return line.replace(LIST_MARKER, '$1').replace(IMAGE, '').replace(LINK_TARGET, ']').replace(TAG, '').replace(ENTITY, '');
}

const cache = { raw: null, text: '', lines: [] };

export function sourceLetters(raw) {
  const source = String(raw ?? '');
  if (cache.raw === source) return cache;
  const parts = [];
  const lines = [];
  let fence = '';
  source.split('\n').forEach((line, index) => {
    const fenceMark = FENCE.exec(line);
    if (fenceMark && (!fence || fenceMark[1][0] === fence)) {
      fence = fence ? '' : fenceMark[1][0];
      return;
    }
    for (const ch of fence ? line : proseLine(line)) {
      if (!WORD.test(ch)) continue;
      parts.push(ch);
      lines.push(index + 1);
      if (ch.length === 2) lines.push(index + 1);
    }
  });
  cache.raw = source;
  cache.text = parts.join('');
  cache.lines = lines;
  return cache;
}

// [first line, last line] of a quote in the source, or null.
export function annoSourceLines(anno, raw) {
  const index = sourceLetters(raw);
  const exact = lettersOf(anno?.exact);
  if (!exact) return null;
  const at = locateQuote(index.text, { exact, prefix: lettersOf(anno.prefix), suffix: lettersOf(anno.suffix) });
  if (at >= 0) return [index.lines[at], index.lines[at + exact.length - 1]];
  const head = exact.slice(0, 16);
  if (head.length < 6) return null;
  const first = index.text.indexOf(head);
  if (first < 0 || index.text.indexOf(head, first + 1) >= 0) return null;
  return [index.lines[first], index.lines[first]];
}
