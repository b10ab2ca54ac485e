// Highlights in reading order: by where each one's first mark stands in the
// page, those without a mark last, in stored order.
import { $ } from '../core/dom.js';
import { annoKey, annoStore } from './store.js';

// Each highlight's marks as they were made, in document order. One
// highlight's marks are made together and no other code makes them, so a
// list whose marks all still stand in the page is the whole of them: a
// search of the page among thousands of marks cost milliseconds per action.
const made = new Map();

// A new text: the marks of the last one leave with it.
export function forgetMarks() {
  made.clear();
}

export function keepMarks(id, marks) {
  if (marks.length) made.set(String(id), marks);
  else made.delete(String(id));
}

export function marksOf(id, root = $('prose')) {
  if (!root) return [];
  const key = String(id);
  const kept = made.get(key);
  if (kept && kept.every((mark) => mark.isConnected && root.contains(mark))) return [...kept];
  // Made before a render replaced them, or unwrapped: the page is asked.
  const found = [...root.querySelectorAll(`mark.anno[data-anno="${CSS.escape(key)}"]`)];
  if (root.id === 'prose') keepMarks(key, found);
  return found;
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
