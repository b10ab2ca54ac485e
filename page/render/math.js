// Typesets the math elements the parse left as escaped TeX. Runs after the
// sanitiser, so KaTeX's markup never passes through it; trust stays off, so
// \href, \url, \htmlId, \htmlClass, \htmlStyle and \htmlData render as text.
const OPTIONS = { throwOnError: false, strict: 'ignore', trust: false, output: 'htmlAndMathml' };

export function typesetMath(root) {
  const { katex } = globalThis;
  if (!katex) return;
  for (const el of root.querySelectorAll('.math')) {
    const tex = el.textContent;
    try {
      katex.render(tex, el, { ...OPTIONS, displayMode: el.classList.contains('math-display') });
    } catch {
      el.classList.add('math-error');
      el.textContent = tex;
    }
  }
}
