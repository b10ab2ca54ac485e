// Highlights in reading order: by where each one's first mark stands in the
// page, those without a mark last, in stored order.
import { $ } from '../core/dom.js';
import { annoKey, annoStore } from './store.js';

export function marksOf(id, root = $('prose')) {
  if (!root) return [];
  return [...root.querySelectorAll(`mark.anno[data-anno="${CSS.escape(String(id))}"]`)];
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

// Document order is reading order: a formula's mark stands taller than the
// text beside it, so comparing tops would put it before earlier words on
// its line. `byId` meets the ids in the order of their first marks.
export function orderedAnnotations(list = annoStore.list(annoKey()), byId = marksById()) {
  const rank = new Map([...byId.keys()].map((id, i) => [id, i]));
  return list
    .map((anno, index) => ({ anno, index, at: rank.get(String(anno.id)) ?? Infinity }))
    .sort((x, y) => (x.at === y.at ? x.index - y.index : x.at - y.at))
    .map((entry) => entry.anno);
}
