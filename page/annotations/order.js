// Highlights in reading order: by where each one's first mark stands on the
// page, those without a mark last, equal places in stored order.
import { $ } from '../core/dom.js';
import { annoKey, annoStore } from './store.js';

export function marksOf(id, root = $('prose')) {
  if (!root) return [];
  return [...root.querySelectorAll('mark.anno')].filter((mark) => mark.dataset.anno === String(id));
}

export function firstMarks(root = $('prose')) {
  const first = new Map();
  if (!root) return first;
  for (const mark of root.querySelectorAll('mark.anno')) {
    if (!first.has(mark.dataset.anno)) first.set(mark.dataset.anno, mark);
  }
  return first;
}

export function orderedAnnotations(list = annoStore.list(annoKey())) {
  const first = firstMarks();
  return list
    .map((anno, index) => {
      const mark = first.get(String(anno.id));
      return { anno, index, top: mark ? mark.getBoundingClientRect().top : Infinity };
    })
    .sort((x, y) => (x.top === y.top ? x.index - y.index : x.top - y.top))
    .map((entry) => entry.anno);
}
