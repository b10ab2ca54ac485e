// Shared steps of the export tests: a small real PDF for the stand-in
// bridge to answer, and the dialog's waits.
import { openMain, BASE } from './docs-helpers.mjs';

// A valid PDF of `count` blank sheets of `width` x `height` points.
export function pdfBytes(count, width = 595, height = 842) {
  const objects = ['<</Type/Catalog/Pages 2 0 R>>'];
  const kids = Array.from({ length: count }, (_, i) => `${i + 3} 0 R`).join(' ');
  objects.push(`<</Type/Pages/Kids[${kids}]/Count ${count}>>`);
  for (let i = 0; i < count; i++) objects.push(`<</Type/Page/Parent 2 0 R/MediaBox[0 0 ${width} ${height}]>>`);
  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<</Size ${objects.length + 1}/Root 1 0 R>>\nstartxref\n${xref}\n%%EOF\n`;
  return [...Buffer.from(text, 'latin1')];
}

export function preview(id, pages, name = 'notes.pdf', size) {
  return { id, bytes: pdfBytes(pages, ...(size || [])), name };
}

export const DOC = '# Notes\n\nA first paragraph of the notes.\n\n```js\nconst a = 1;\n```\n\nA last paragraph.\n';

export async function openWithDoc(env, options = {}) {
  const storage = { ...BASE, 'quorvale.content': DOC, 'quorvale.filename': 'notes.md', ...(options.storage || {}) };
  const opened = await openMain(env, { ...options, storage });
  await opened.page.waitForSelector('#prose h1');
  return opened;
}

// The stand-in's calls of one command, once there are at least `count`.
export async function callsOf(page, command, count = 1) {
  await page.waitForFunction(([command, count]) => window.__standIn.calls.filter((c) => c.command === command).length >= count,
    [command, count]);
  return page.evaluate((command) => window.__standIn.calls.filter((c) => c.command === command).map((c) => c.args), command);
}

export function pageCount(page) {
  return page.$eval('#pdfCount', (el) => el.textContent);
}
