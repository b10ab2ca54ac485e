// A drawing's SVG markup, made fit for the live page: sanitised with the
// SVG profile, and every id and name given the document prefix, with the
// drawing's own references to them (url(#..), "#.." links, aria lists, the
// selectors of its style sheet) moved along.
import '../vendor/purify.min.js';
import { ID_PREFIX } from './ids.js';

const { DOMPurify } = globalThis;

// The data attributes the library writes (its style sheets select on some);
// any other, such as the page's own, is dropped.
const MERMAID_DATA = ['data-look', 'data-id', 'data-et', 'data-edge', 'data-color-id', 'data-type', 'data-points',
  'data-point', 'data-from', 'data-to', 'data-x-shift', 'data-venn-sets'];

const SANITIZE_SVG = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject', 'use'],
  ADD_ATTR: MERMAID_DATA,
  HTML_INTEGRATION_POINTS: { foreignobject: true },
  FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'option', 'base', 'link', 'meta', 'iframe',
    'object', 'embed'],
  ALLOW_DATA_ATTR: false,
  SANITIZE_NAMED_PROPS: true,
  RETURN_DOM_FRAGMENT: true,
};

const XLINK = 'http://www.w3.org/1999/xlink';
const URL_REF = /url\(\s*(['"]?)#([^'")\s]+)\1\s*\)/g;
const ID_LISTS = ['aria-labelledby', 'aria-describedby', 'aria-controls', 'aria-owns', 'aria-activedescendant',
  'aria-details', 'aria-errormessage', 'aria-flowto'];

// The ids written into the drawing, without their prefix.
function ownIds(root) {
  const ids = new Set();
  for (const el of root.querySelectorAll('[id]')) {
    if (el.id.startsWith(ID_PREFIX)) ids.add(el.id.slice(ID_PREFIX.length));
  }
  return ids;
}

function cssEscapeRe(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// url(#x) anywhere, and "#x" in the selectors of a style sheet.
function renameInCss(text, ids, selectors) {
  let out = text.replace(URL_REF, (all, quote, id) => (ids.has(id) ? `url(${quote}#${ID_PREFIX}${id}${quote})` : all));
  if (!selectors || !ids.size) return out;
  const names = [...ids].sort((a, b) => b.length - a.length).map(cssEscapeRe).join('|');
  const ref = new RegExp(`#(${names})(?![\\w-])`, 'g');
  // Only the preludes (the text before each "{") are selectors.
  out = out.replace(/[^{}]*\{/g, (prelude) => prelude.replace(ref, `#${ID_PREFIX}$1`));
  return out;
}

function renameRefs(root, ids) {
  for (const el of root.querySelectorAll('*')) {
    for (const attr of [...el.attributes]) {
      const { name, value } = attr;
      if ((name === 'href' || name === 'xlink:href') && value.startsWith('#') && ids.has(value.slice(1))) {
        attr.value = `#${ID_PREFIX}${value.slice(1)}`;
      } else if (ID_LISTS.includes(name)) {
        attr.value = value.split(/\s+/).map((id) => (ids.has(id) ? ID_PREFIX + id : id)).join(' ');
      } else if (value.includes('url(')) {
        attr.value = renameInCss(value, ids, false);
      }
    }
    if (el.localName === 'style') el.textContent = renameInCss(el.textContent, ids, true);
  }
}

// SVG markup in, a fragment ready to insert (empty when nothing of it is an
// SVG drawing).
export function cleanDiagramSvg(markup) {
  const fragment = DOMPurify.sanitize(String(markup ?? ''), SANITIZE_SVG);
  const svg = fragment.firstElementChild;
  if (!svg || svg.localName !== 'svg') return document.createDocumentFragment();
  for (const node of [...fragment.childNodes]) if (node !== svg) node.remove();
  // An SVG link's target is its plain href from here on, so that the page's
  // link rules see exactly one address.
  for (const link of svg.querySelectorAll('a')) {
    const href = link.getAttributeNS(XLINK, 'href');
    if (href !== null) {
      link.removeAttributeNS(XLINK, 'href');
      if (!link.hasAttribute('href')) link.setAttribute('href', href);
    }
    link.removeAttribute('target');
  }
  // A reused shape may only come from the drawing itself.
  for (const use of svg.querySelectorAll('use')) {
    const href = use.getAttribute('href') ?? use.getAttributeNS(XLINK, 'href') ?? '';
    if (!href.startsWith('#')) use.remove();
  }
  renameRefs(fragment, ownIds(fragment));
  return fragment;
}
