// The typewriter: headings made of individually struck keys, and ink that
// is applied only to blocks near the viewport, struck in the first time each
// block comes into view.
import { prefersReduced, nextFrame } from '../core/dom.js';

const TYPED = 'H1, H2, H3';
const UNTYPED = 'mark, code, a, .katex';
const WATCHED = ':scope > :is(p, ul, ol, blockquote, h1, h2, h3)';
const SEED = 7;
const MODULUS = 2147483647;
const SLICE_MS = 8;
const CHUNK_HEADINGS = 8;

// Park-Miller minimal standard generator, restarted for every heading so a
// heading types the same way at every measurement.
function generator() {
  let seed = SEED;
  return () => {
    seed = (seed * 16807) % MODULUS;
    return seed / MODULUS;
  };
}

function typeNode(node, draw) {
  const out = document.createDocumentFragment();
  let plain = '';
  for (const ch of node.data) {
    if (/\s/.test(ch)) {
      plain += ch;
      continue;
    }
    if (plain) out.append(plain);
    plain = '';
    const key = document.createElement('span');
    key.className = 'tw-k';
    key.textContent = ch;
    const shift = ((draw() - 0.5) * 1.4).toFixed(2);
    const turn = ((draw() - 0.5) * 1.2).toFixed(2);
    const opacity = (0.82 + draw() * 0.18).toFixed(2);
    key.setAttribute('style', `transform: translateY(${shift}px) rotate(${turn}deg); opacity: ${opacity}`);
    out.append(key);
  }
  if (plain) out.append(plain);
  node.replaceWith(out);
}

function typedText(heading) {
  const nodes = [];
  const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const skip = node.parentElement.closest(UNTYPED);
    if (!skip || !heading.contains(skip)) nodes.push(node);
  }
  return nodes;
}

function typeHeading(heading) {
  if (heading.querySelector('.tw-k')) return;
  const draw = generator();
  for (const node of typedText(heading)) typeNode(node, draw);
}

export function typeHeadings(root, on) {
  for (const heading of root.children) {
    if (!heading.matches(TYPED)) continue;
    if (on) {
      typeHeading(heading);
      continue;
    }
    const keys = heading.querySelectorAll('.tw-k');
    if (!keys.length) continue;
    for (const key of keys) key.replaceWith(key.textContent);
    heading.normalize();
  }
}

// How far a block stands from the view, in pixels.
function offView(el, height) {
  const box = el.getBoundingClientRect();
  if (box.bottom < 0) return -box.bottom;
  return Math.max(0, box.top - height);
}

// Typed headings cost a layout: on a long text, typing every heading in one
// task held the window for over a second. Headings are typed a slice a frame
// instead, those nearest the view first, each chunk's layout forced here so
// it is counted. Answers false once \`live()\` turns false.
export async function typeHeadingsNearFirst(root, live) {
  const height = window.innerHeight;
  const order = [...root.children].filter((el) => el.matches(TYPED) && !el.querySelector('.tw-k'))
    .map((el) => [offView(el, height), el])
    .sort((a, b) => a[0] - b[0])
    .map(([, el]) => el);
  let next = 0;
  while (next < order.length) {
    if (!live()) return false;
    const start = performance.now();
    do {
      // A layout walks the whole text whatever it changes: one per chunk.
      const chunk = order.slice(next, next + CHUNK_HEADINGS);
      next += chunk.length;
      for (const heading of chunk) if (heading.parentNode === root) typeHeading(heading);
      root.getBoundingClientRect();
    } while (next < order.length && performance.now() - start < SLICE_MS);
    if (next < order.length) await nextFrame();
  }
  return live();
}

export function startInk(state) {
  const reduce = prefersReduced();
  state.struck ??= new WeakSet();
  state.ink = new IntersectionObserver((entries) => {
    for (const { target, isIntersecting } of entries) {
      target.classList.toggle('ink-visible', isIntersecting);
      if (!isIntersecting || state.struck.has(target)) continue;
      state.struck.add(target);
      if (reduce) continue;
      target.classList.add('tw-strike');
      target.addEventListener('animationend', () => target.classList.remove('tw-strike'), { once: true });
    }
  }, { root: state.scroll, rootMargin: '250px 0px 0px 0px' });
  for (const block of state.root.querySelectorAll(WATCHED)) state.ink.observe(block);
}
