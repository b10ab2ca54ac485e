// What a document holds of its highlights that the documents area reads too:
// the key its list is stored under (a rename moves the list to the new key)
// and the note open in the popover (a live refresh waits until it closes).
import { app } from '../core/state.js';

export const nameKey = (doc) => doc.name || 'untitled.md';

// File names are case-sensitive here, so the path key keeps the path's case.
export function annoKeyOf(doc) {
  if (!doc) return app.filename || 'untitled.md';
  if (doc.ephemeral) return `paste:${doc.id}`;
  if (doc.path) return `path:${doc.path}`;
  return nameKey(doc);
}

// The highlight whose note the popover shows (its id), null when none.
export const openNote = { id: null };
