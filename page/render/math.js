// Typesets the math elements the parse left as escaped TeX. Runs after the
// sanitiser, so KaTeX's markup never passes through it; trust stays off, so
// \href, \url, \htmlId, \htmlClass, \htmlStyle and \htmlData render as text.
//
// KaTeX (script, rules and fonts) is a fifth of the page's code, and most
// documents hold no formula: it is loaded the first time a text may hold one.
const OPTIONS = { throwOnError: false, strict: 'ignore', trust: false, output: 'htmlAndMathml' };

// Every place a formula may start in the text the parse reads: what the
// parse makes a formula always matches this (a text that matches may still
// hold none, at the cost of one load).
const MAY_HOLD_MATH = /\$\$|\\\(|^[ \t>*+\-\d.)]*\\\[|\$(?:\\.|[^\s$\\])(?:(?:\\.|[^\\$\n])*?(?:\\.|[^\s$\\]))?\$(?!\d)/m;

let loading = null;

function loadRules() {
  return new Promise((resolve) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = new URL('../vendor/katex/katex.min.css', import.meta.url).href;
    link.onload = link.onerror = () => resolve();
    // Before the page's own rules, which restyle formulas in places.
    const own = document.querySelector('link[rel="stylesheet"][href$="render/render.css"]');
    if (own) own.before(link);
    else document.head.append(link);
  });
}

// Settles once KaTeX is in (or failed to load: formulas then stay as text).
export function loadMath() {
  loading ??= Promise.all([import('../vendor/katex/katex.min.js'), loadRules()]).then(() => true, () => false);
  return loading;
}

// What a render of `text` must wait for before it typesets: null when nothing.
export function mathFor(text) {
  if (globalThis.katex || !MAY_HOLD_MATH.test(text)) return null;
  return loadMath();
}

function typeset(els) {
  const { katex } = globalThis;
  if (!katex) return;
  for (const el of els) {
    const tex = el.textContent;
    try {
      katex.render(tex, el, { ...OPTIONS, displayMode: el.classList.contains('math-display') });
    } catch {
      el.classList.add('math-error');
      el.textContent = tex;
    }
  }
}

export function typesetMath(root) {
  const els = root.querySelectorAll('.math');
  if (!els.length) return;
  if (globalThis.katex) typeset(els);
  // A text that was not waited for: its formulas are drawn once KaTeX is in.
  else loadMath().then(() => typeset([...els].filter((el) => !el.querySelector('.katex'))));
}
