// Cost of the guard that keeps the page's interface rules out of documents
// (:where(:not(.prose *))): in one page, the page's sheets with and without
// it, swapped in turn, each followed by forced style and layout passes of a day/night
// flip and a reading-theme flip (ms, medians, one flip each way halved).
// Swapping inside one page keeps the machine's load the same for both.
//   [PAGE_ENGINE=webkit] [ROUNDS=6] node bench/interface-guard.mjs file.md ...
import { readFileSync } from 'node:fs';
import { setup, openPage } from '../tests/page/harness.mjs';
const ROUNDS = Number(process.env.ROUNDS || 6);
const env = await setup();
try {
  for (const file of process.argv.slice(2)) {
    const { page, context } = await openPage(env, { role: 'browser' });
    await page.waitForFunction(() => document.getElementById('prose'));
    const md = readFileSync(file, 'utf8');
    const out = await page.evaluate(`(async () => {
      const md = ${JSON.stringify(md)};
      const m = await import('/render/pipeline.js');
      const parsed = m.parseToFragment(md, {});
      const root = document.getElementById('prose');
      document.getElementById('emptyState')?.setAttribute('hidden', '');
      root.classList.remove('hidden');
      root.replaceChildren(parsed.fragment);
      document.body.classList.add('has-doc');
      // Each linked sheet becomes a <style> whose text is swapped.
      const styles = [];
      for (const link of [...document.querySelectorAll('link[rel=stylesheet]')]) {
        const text = await (await fetch(link.href)).text();
        const style = document.createElement('style');
        const base = new URL('.', link.href).href;
        const fix = (t) => t.replace(/url\\((['"]?)(?!data:|\\/|[a-z]+:)/g, 'url($1' + base);
        style.dataset.on = fix(text); style.dataset.off = fix(text.replaceAll(':where(:not(.prose *))', ''));
        style.textContent = style.dataset.on;
        link.replaceWith(style);
        styles.push(style);
      }
      const html = document.documentElement;
      const use = (which) => { for (const s of styles) s.textContent = s.dataset[which]; document.body.offsetHeight; };
      const time = (flip) => { const t = performance.now(); flip(); document.body.offsetHeight; return performance.now() - t; };
      const res = { on: { theme: [], reading: [] }, off: { theme: [], reading: [] } };
      for (let i = 0; i < ${ROUNDS}; i++) {
        for (const which of i % 2 ? ['on', 'off'] : ['off', 'on']) {
          use(which);
          res[which].theme.push(time(() => html.setAttribute('data-theme', 'dark')) + time(() => html.setAttribute('data-theme', 'light')));
          res[which].reading.push(time(() => html.setAttribute('data-reading', 'grid')) + time(() => html.setAttribute('data-reading', 'default')));
        }
      }
      const med = (xs) => Math.round([...xs].sort((a, b) => a - b)[xs.length >> 1] / 2);
      return { els: root.getElementsByTagName('*').length, guard: [med(res.on.theme), med(res.on.reading)], none: [med(res.off.theme), med(res.off.reading)] };
    })()`);
    console.log(file.split('/').pop().padEnd(24), JSON.stringify(out));
    await context.close();
  }
} finally { await env.close(); }
