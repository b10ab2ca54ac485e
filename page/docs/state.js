// The window's open documents. `docs` keeps insertion order, which is the
// tab order; `activeDocId` is the one in the reader (null when none).
export const docs = new Map();
export let activeDocId = null;

export function setActiveDocId(id) {
  activeDocId = id;
}

export function activeDoc() {
  return activeDocId === null ? null : docs.get(activeDocId) || null;
}

// Annotation lists of pasted documents: they live in memory only.
export const pastedAnnotations = new Map();

// Ids added since the tab bar was last drawn (their tab enters animated once).
export const freshTabs = new Set();

// The rename field open in a tab ({ id, field }), so a redraw of the tab bar
// carries it, with what was typed, into the new tab.
export const tabRename = { id: null, field: null, moving: false };

// In-page floating cards (oldest first, at most 2) and their stacking order.
export const floatOrder = [];
export const floatZ = { value: 90 };

let docSeq = 1;

export function uid() {
  return `doc-${docSeq++}-${Date.now().toString(36)}`;
}

// Linux file names are case-sensitive, so two paths differing only in letter
// case are two files.
export function sameFile(a, b) {
  return !!a && !!b && a === b;
}
