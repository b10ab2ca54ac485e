// The two clipboard forms of a document's highlights: notes as Markdown, and
// edit requests naming the source lines of each noted quote.
import { app } from '../core/state.js';
import { t, tf } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import { writeText } from '../render/clipboard.js';
import { annoState, textOf } from './store.js';
import { annoSourceLines } from './sources.js';
import { orderedAnnotations } from './order.js';

const fileName = () => app.filename || 'untitled.md';
const splitLines = (text) => text.split(/\n+/).filter((line) => line !== '');

export function annotationsMarkdown() {
  const blocks = orderedAnnotations().map((a) => {
    let block = splitLines(textOf(a.exact)).map((line) => `> ${line}\n`).join('') + '\n';
    const note = textOf(a.note);
    if (note) block += `${note}\n\n`;
    return block;
  });
  return `# ${t('annoTitle')} · ${fileName()}\n\n${blocks.join('---\n\n')}`;
}

function block(label, text) {
  const indent = ' '.repeat(3 + label.length);
  return splitLines(text.trim()).map((line, i) => (i === 0 ? `   ${label}${line}` : `${indent}${line}`)).join('\n');
}

function place(anno) {
  if (annoState.orphans.has(String(anno.id))) return `${fileName()} (${t('annoEditsMoved')})`;
  const lines = annoSourceLines(anno, app.raw);
  if (!lines) return fileName();
  return lines[1] > lines[0] ? `${fileName()}:${lines[0]}-${lines[1]}` : `${fileName()}:${lines[0]}`;
}

export function annotationEdits() {
  const all = orderedAnnotations();
  const noted = all.filter((a) => textOf(a.note).trim());
  const isOrphan = (a) => annoState.orphans.has(String(a.id));
  const requests = [...noted.filter((a) => !isOrphan(a)), ...noted.filter(isOrphan)];
  const head = tf('annoEditsHead', { file: fileName(), n: requests.length });
  let text = `${head}\n\n`;
  requests.forEach((a, i) => {
    text += `${i + 1}. ${place(a)}\n${block(t('annoEditsText'), textOf(a.exact))}\n${block(t('annoEditsNote'), textOf(a.note))}\n\n`;
  });
  return { text: `${text.trimEnd()}\n`, count: requests.length, skipped: all.length - requests.length };
}

export async function copyAnnotationEdits() {
  const { text, count, skipped } = annotationEdits();
  if (!count) {
    toast(t('annoEditsNone'));
    return;
  }
  try {
    await writeText(text);
  } catch {
    toast(t('pasteFail'));
    return;
  }
  toast(skipped
    ? tf('annoEditsSkipped', { n: count, m: skipped })
    : tf('annoEditsCopied', { n: count }));
}
