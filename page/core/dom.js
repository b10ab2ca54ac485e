// Small DOM helpers every area of the page uses.

export const $ = (id) => document.getElementById(id);

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// Lower-case, letters and digits of any script kept, runs of anything else
// turned into one "-"; used for heading ids and similar anchors.
export function slugify(text) {
  return String(text ?? '')
    .normalize('NFKC')
    .toLowerCase()
    .trim()
    .replace(/[^\p{L}\p{N}\p{M}_\s-]+/gu, '')
    .replace(/[\s_-]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

const reducedQuery = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

// Asked at every use: the system setting may change while the page runs.
export function prefersReduced() {
  return !!(reducedQuery && reducedQuery.matches);
}

// 'smooth' unless the system asks for reduced motion; every programmatic
// scroll passes its behaviour through this.
export function scrollBehavior() {
  return prefersReduced() ? 'auto' : 'smooth';
}
