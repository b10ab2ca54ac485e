// Highlights in reading order: by where each one's first mark stands on the
// page, those without a mark last, equal places in stored order.
import { $ } from '../core/dom.js';
import { annoKey, annoStore } from './store.js';

export function marksOf(id, root = $('prose')) {
  if (!root) return [];
  return [...root.querySelectorAll('mark.anno')].filter((mark) => mark.dataset.anno === String(id));
}

// Every highlight's marks in document order, from one walk of the page.
export function marksById(root = $('prose')) {
  const byId = new Map();
  if (!root) return byId;
  for (const mark of root.querySelectorAll('mark.anno')) {
    const marks = byId.get(mark.dataset.anno);
    if (marks) marks.push(mark);
    else byId.set(mark.dataset.anno, [mark]);
  }
  return byId;
}

export function orderedAnnotations(list = annoStore.list(annoKey()), byId = marksById()) {
  return list
    .map((anno, index) => {
      const mark = byId.get(String(anno.id))?.[0];
      return { anno, index, top: mark ? mark.getBoundingClientRect().top : Infinity };
    })
    .sort((x, y) => (x.top === y.top ? x.index - y.index : x.top - y.top))
    .map((entry) => entry.anno);
}
