// Links inside rendered text: in-document anchors scroll, web and mail links
// leave for the system's browser, and nothing a document links to can
// navigate the page itself away.
import { isNative, openUrl } from '../core/bridge.js';
import { prefersReduced } from '../core/dom.js';
import { emit } from '../core/events.js';
import { toast } from '../frame/toast.js';
import { t } from '../i18n/i18n.js';
import { documentTarget } from './ids.js';

const TRY_ON = /^#quorvale-reading-(academic|terminal|typewriter|grid|default)$/;
const OUTSIDE = /^(?:https?:|mailto:|tel:)/i;

const XLINK = 'http://www.w3.org/1999/xlink';

const wired = new WeakMap();

// A link's address as written: HTML and SVG links alike.
function linkHref(link) {
  return link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href');
}

function scrollToTarget(target, scrollRoot) {
  const behavior = prefersReduced() ? 'instant' : 'smooth';
  if (scrollRoot instanceof Element) {
    const top = target.getBoundingClientRect().top - scrollRoot.getBoundingClientRect().top + scrollRoot.scrollTop - 12;
    scrollRoot.scrollTo({ top: Math.max(0, top), behavior });
  } else {
    target.scrollIntoView({ block: 'start', behavior });
  }
}

function openOutside(url) {
  if (isNative) {
    Promise.resolve().then(() => openUrl(url)).catch(() => toast(t('openFail')));
  } else {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}

function onClick(event) {
  if (event.defaultPrevented || event.button !== 0) return;
  const root = event.currentTarget;
  // The nearest element a click would follow: an anchor without an address
  // inside a link does not stop it. SVG links may write xlink:href.
  const link = event.target.closest?.('a[*|href], area[*|href]');
  if (!link || !root.contains(link)) return;
  const href = linkHref(link) ?? '';
  const options = wired.get(root) || {};
  event.preventDefault();
  const tryOn = TRY_ON.exec(href);
  if (tryOn && options.welcome) { emit('tryOnAsked', { theme: tryOn[1] }); return; }
  if (OUTSIDE.test(href.trim())) {
    let url = null;
    try { url = new URL(href.trim(), document.baseURI).href; } catch { url = null; }
    if (url) { openOutside(url); return; }
  }
  if (href.startsWith('#')) {
    let id;
    try { id = decodeURIComponent(href.slice(1)); } catch { return; }
    const target = documentTarget(root, id) || documentTarget(root, href.slice(1));
    if (target) scrollToTarget(target, options.scrollRoot);
    return;
  }
  toast(`${t('openFail')}: ${href}`);
}

// options: {scrollRoot, welcome}, or the scroll container itself.
export function wireProseLinks(root, options = {}) {
  const opts = options instanceof Element ? { scrollRoot: options } : { ...options };
  if (!opts.scrollRoot) opts.scrollRoot = document.getElementById('readerWrap');
  if (!wired.has(root)) {
    root.addEventListener('click', onClick);
    // Nor does a middle click open a document's link anywhere.
    root.addEventListener('auxclick', (event) => { if (event.target.closest?.('a[*|href], area[*|href]')) event.preventDefault(); });
  }
  wired.set(root, opts);
  markOutsideLinks(root);
}

export function markOutsideLinks(root) {
  for (const link of root.querySelectorAll('a[href]')) {
    if (/^https?:/i.test(link.getAttribute('href'))) {
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
    }
  }
}
