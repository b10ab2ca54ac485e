// Where a floating reader's memory goes: each step of showing a text, done
// alone in a fresh reader (a web process of its own) that holds a one-line
// text, and that process's PSS before the step and after it, once settled.
// A step's figure is what it leaves behind: its objects, and what the engine
// keeps of its work (compiled code, the allocators' high-water mark).
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/float-memory.mjs file.md [step ...]
//   steps (default: all), each including the ones it is built on:
//     parse      the library's HTML of the text, let go
//     sanitize   the same, sanitised into nodes, let go
//     bare       the HTML as the body of a page without the page's style sheets
//     column     the HTML in the reading column, unsanitised, undecorated
//     insert     the sanitised nodes in the reading column, undecorated
//     code       insert, then the code blocks' decorations (label, line
//                numbers, colours) and copy buttons
//     render     the reader's own showing of the text, whole
// The engine's options pass through the environment, e.g. JSC_useJIT=0 shows
// what compiled code takes.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { basename } from 'node:path';
import { inPage, waitFor, webProcesses } from '../tests/e2e/driver.mjs';
import { inMainWindow } from './measure.mjs';
import { settledPss } from './proc.mjs';

// Runs in the reader, with the text as `md`.
const INSERT = `const p = await import('/render/pipeline.js');
  const prose = document.getElementById('prose');
  prose.replaceChildren(p.parseToFragment(md).fragment);`;
const HTML = `const html = (await import('/render/markdown.js')).markedHtml(md, false).html;`;
const STEPS = {
  parse: `(await import('/render/markdown.js')).markedHtml(md, false);`,
  sanitize: `(await import('/render/pipeline.js')).parseToFragment(md);`,
  bare: `for (const sheet of document.querySelectorAll('style, link[rel=stylesheet]')) sheet.remove();
    ${HTML} document.body.innerHTML = html;`,
  column: `${HTML} const box = document.createElement('div'); box.innerHTML = html;
    document.getElementById('prose').replaceChildren(box);`,
  insert: INSERT,
  code: `${INSERT} (await import('/render/code.js')).bindCodeCopies(prose);
    await (await import('/render/code.js')).codeColoured();`,
  render: `const r = await import('/reader/reader.js'); await r.render(md, 'text.md'); await r.making.whole;`,
};

const [file, ...asked] = process.argv.slice(2);
if (!file) throw new Error('usage: node bench/float-memory.mjs file.md [step ...]');
const md = readFileSync(file, 'utf8');
const steps = asked.length ? asked : Object.keys(STEPS);
for (const step of steps) if (!STEPS[step]) throw new Error(`no step "${step}"`);

// Two readings a second apart within 0.3 MiB.
const settled = async (pid) => (await settledPss(pid, { within: 0.3, tries: 30 })).mib;

const tiny = (id) => ({
  id, name: 'tiny.md', content: '# A\n\nA line.\n', lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '',
});

const rows = [];
await inMainWindow(async (driver, pid) => {
  const main = await driver.getWindowHandle();
  for (const [n, step] of steps.entries()) {
    const processes = new Set(webProcesses(pid));
    const handles = new Set(await driver.getAllWindowHandles());
    await inPage(driver, (d) => window.__BRIDGE__.core.invoke('open_float', { document: d, newStack: true }), tiny(`memory-${n}`));
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !handles.has(h)), 60000, 'the reader');
    await driver.switchTo().window(handle);
    await waitFor(() => inPage(driver, () => !!document.getElementById('prose')?.textContent.trim()), 60000, 'the text');
    await inPage(driver, async () => { await (await import('/reader/reader.js')).making.whole; });
    const reader = webProcesses(pid).find((p) => !processes.has(p));
    const before = await settled(reader);
    // The step, then the frame that shows what it did.
    await inPage(driver, `async (md) => { ${STEPS[step]}
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); }`, md);
    const after = await settled(reader);
    rows.push({ step, before, after });
    await driver.switchTo().window(main);
    await inPage(driver, () => window.__BRIDGE__.core.invoke('close_float', { id: null }));
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 60000, 'the reader to close');
  }
});

console.log(`${basename(file)} (${(Buffer.byteLength(md) / 1024).toFixed(0)} KB): a reader's web process, MiB PSS; load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
for (const { step, before, after } of rows) {
  console.log(`  ${step.padEnd(9)} ${before.toFixed(1)} -> ${after.toFixed(1)}   +${(after - before).toFixed(1)}`);
}
