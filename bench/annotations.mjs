// Highlights on a ~1 MB document in headless Chromium: the time to apply 500
// stored highlights after a render, printed beside the render alone; the time
// to add one highlight; the time to build an edit request. Aim: applying 500
// highlights costs less than the render itself.
//
//   node bench/annotations.mjs [shape] [bytes]
import { SHAPES } from './fixtures.mjs';
import { openPageInChromium } from './minibrowser.mjs';

const shape = process.argv[2] || 'mixed';
const bytes = Number(process.argv[3] || 1024 * 1024);
const md = SHAPES[shape](bytes);

const { page, close } = await openPageInChromium();
try {
  const result = await page.evaluate(async (md) => {
    const reader = await import('/reader/reader.js');
    const anchor = await import('/annotations/anchor.js');
    const store = await import('/annotations/store.js');
    const marks = await import('/annotations/marks.js');
    const exports = await import('/annotations/export.js');
    const prose = document.getElementById('prose');
    const best = (runs) => Math.min(...runs);

    // The render alone (no highlights stored), three times.
    const renderRuns = [];
    for (let i = 0; i < 3; i += 1) {
      localStorage.removeItem('quorvale.annotations');
      const t0 = performance.now();
      reader.render(md, 'bench.md');
      renderRuns.push(performance.now() - t0);
    }

    // 500 quotes spread through the text, each a run of words with context.
    const model = anchor.textModel(prose);
    const list = [];
    for (let i = 0; i < 500; i += 1) {
      let s = Math.floor((model.text.length - 200) * (i + 0.5) / 500);
      while (s < model.text.length && /\s/.test(model.text[s])) s += 1;
      const q = anchor.quoteAt(model.text, s, s + 40 + (i % 60));
      list.push({ id: `b${i}`, ...q, exact: q.exact.trim(), note: i % 3 ? '' : `note ${i}`, color: 'yellow', created: '' });
    }
    localStorage.setItem('quorvale.annotations', JSON.stringify({ 'bench.md': list }));

    // Render with the highlights, and the apply alone on a fresh render.
    const withRuns = [];
    const applyRuns = [];
    for (let i = 0; i < 3; i += 1) {
      const t0 = performance.now();
      reader.render(md, 'bench.md');
      withRuns.push(performance.now() - t0);
      for (const mark of [...prose.querySelectorAll('mark.anno')]) mark.replaceWith(...mark.childNodes);
      prose.normalize();
      const t1 = performance.now();
      marks.applyAnnotations(prose);
      applyRuns.push(performance.now() - t1);
    }
    const orphans = store.annoState.orphans.size;

    // Adding one highlight near the end.
    const m2 = anchor.textModel(prose);
    const at = m2.text.lastIndexOf(' the ') + 1;
    const entry = m2.nodes.find((n) => !n.atom && n.start <= at && at + 3 <= n.start + n.len);
    const range = document.createRange();
    range.setStart(entry.node, at - entry.start);
    range.setEnd(entry.node, at - entry.start + 3);
    const t2 = performance.now();
    marks.addAnnotation(range);
    const addMs = performance.now() - t2;

    const t3 = performance.now();
    const edits = exports.annotationEdits();
    const editsMs = performance.now() - t3;
    return {
      renderMs: best(renderRuns), withMs: best(withRuns), applyMs: best(applyRuns), addMs, editsMs,
      orphans, requests: edits.count, marks: prose.querySelectorAll('mark.anno').length, text: model.text.length,
    };
  }, md);
  console.log(`${shape}, ${(md.length / 1024).toFixed(0)} KB, text model ${result.text} code units, ${result.marks} marks, ${result.orphans} orphans`);
  console.log(`render alone            ${result.renderMs.toFixed(1)} ms`);
  console.log(`apply 500 highlights    ${result.applyMs.toFixed(1)} ms  (${(result.applyMs / result.renderMs * 100).toFixed(0)}% of the render)`);
  console.log(`render with highlights  ${result.withMs.toFixed(1)} ms`);
  console.log(`add one highlight       ${result.addMs.toFixed(1)} ms`);
  console.log(`build edit requests     ${result.editsMs.toFixed(1)} ms  (${result.requests} requests)`);
} finally {
  await close();
}
