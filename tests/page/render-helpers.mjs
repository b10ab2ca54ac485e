// Shared by the render tests: render Markdown through the whole pipeline into
// a fresh root of the page and read the result back.
import { callInPage, openPage } from './harness.mjs';

export async function renderPage(env, options = {}) {
  const opened = await openPage(env, options);
  // The page's modules have all run (each area provides its calls as it
  // loads), not only its markup been read.
  await opened.page.waitForFunction(() => document.documentElement.dataset.shell);
  return opened;
}

// Renders `md` into #prose (the reader's root), the way the reader does, and answers what `read`
// (a function source run in the page with (root, parsed)) returns.
export function render(page, md, read = '(root) => root.innerHTML', options = {}) {
  return callInPage(page, `async (md, options) => {
    const m = await import('/render/pipeline.js');
    await m.mathFor(md);
    const parsed = m.parseToFragment(md, options);
    const root = document.getElementById('prose');
    document.getElementById('emptyState')?.setAttribute('hidden', '');
    root.classList.remove('hidden');
    root.replaceChildren(parsed.fragment);
    m.enhance(root, { source: md, ...options });
    return (${String(read)})(root, parsed);
  }`, md, options);
}
