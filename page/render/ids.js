// Ids and names that come from a document carry this prefix once sanitised,
// so a document can never reuse an id of the page's own elements.
export const ID_PREFIX = 'user-content-';

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeText(text) {
  return String(text ?? '').replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

// The element of a rendered root that a document's "#id" link means.
export function documentTarget(root, id) {
  if (!id) return null;
  const own = id.startsWith(ID_PREFIX) ? id : ID_PREFIX + id;
  const byId = (value) => {
    for (const el of root.querySelectorAll('[id]')) if (el.id === value) return el;
    return null;
  };
  return byId(own) || byId(id);
}
