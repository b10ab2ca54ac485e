// Small DOM helpers every area of the page uses.

export const $ = (id) => document.getElementById(id);

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

// Single quotes stay as they are: every attribute the page writes is
// double-quoted.
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]);
}

// Heading id: letters, digits, "_", "-" and CJK ideographs survive; the index
// keeps equal headings apart within one document.
export function slugify(text, i) {
  const base = String(text ?? '')
    .trim()
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9_\-\u4e00-\u9fff]/g, '')
    .slice(0, 48);
  return `${base || 'section'}-${i}`;
}

// A place where keys type text rather than reach the page's shortcuts.
export function isTextField(el) {
  if (!el || !(el instanceof Element)) return false;
  if (el.isContentEditable) return true;
  return !!el.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"]), [role="textbox"]');
}

// The key's name. WebKitGTK names Shift+Tab (the ISO_Left_Tab key symbol)
// "Unidentified": the Tab key is Tab with or without Shift.
export function keyName(event) {
  return event.key === 'Unidentified' && event.code === 'Tab' ? 'Tab' : event.key;
}

const reducedQuery = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

// Asked at every use: the system setting may change while the page runs.
export function prefersReduced() {
  return !!(reducedQuery && reducedQuery.matches);
}

// The index of the last of the ascending positions `tops` at or above `y`
// (no greater than it), or -1 when there is none: positions kept in document
// order are searched, not walked.
export function lastAtOrAbove(tops, y) {
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// 'smooth' unless the system asks for reduced motion; every programmatic
// scroll passes its behaviour through this.
export function scrollBehavior() {
  return prefersReduced() ? 'auto' : 'smooth';
}

// Passive listeners for the reader's input of `types` over `el`. With a wheel
// listener on the reading column, every frame that follows a layout costs the
// engine time in proportion to the column's content (about 30 ms on a page of
// 100,000 headings); a listener on the window costs nothing of the kind. So
// the wheel turned over `el` is heard at the window. Answers the function
// that stops listening.
export function listenOver(el, types, fn) {
  const heard = (event) => {
    if (event.target instanceof Node && el.contains(event.target)) fn(event);
  };
  const at = (type) => (type === 'wheel' ? [window, heard] : [el, fn]);
  for (const type of types) {
    const [target, listener] = at(type);
    target.addEventListener(type, listener, { passive: true });
  }
  return () => {
    for (const type of types) {
      const [target, listener] = at(type);
      target.removeEventListener(type, listener, { passive: true });
    }
  };
}

// A task of its own, behind whatever input is waiting.
export const nextTask = (() => {
  const channel = new MessageChannel();
  const queue = [];
  channel.port1.onmessage = () => queue.shift()?.();
  return (fn) => { queue.push(fn); channel.port2.postMessage(0); };
})();

// A task right after the next frame.
export const afterFrame = (fn) => requestAnimationFrame(() => nextTask(fn));

// Until the page's first frame, a read of layout lays out a page still being
// built, which the frame then lays out again: work that reads it waits.
let framed = false;
requestAnimationFrame(() => {
  framed = true;
});
export const hasFramed = () => framed;

// Resolves at the next frame, for work done a slice a frame.
export const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
