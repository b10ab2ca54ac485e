import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls } from './harness.mjs';
import { renderPage, render } from './render-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const PWN = 'window.__pwned=1';
const HOSTILE = [
  ['script element', `<script>${PWN}</script>`],
  ['event handler', `<img src=x onerror="${PWN}"> <p onclick="${PWN}">p</p>`],
  ['javascript: links', `[a](javascript:${PWN}) <a href="JaVaScRiPt:${PWN}">b</a> <a href="  javascript:${PWN}">c</a> [r][js]\n\n[js]: javascript:${PWN}`],
  ['data: and vbscript: links', `[d](data:text/html,<script>${PWN}</script>) <a href="vbscript:msgbox">v</a>`],
  ['svg', `<svg onload="${PWN}"><script>${PWN}</script><a xlink:href="javascript:${PWN}"><text>t</text></a></svg>`],
  ['mathml', `<math><mtext><table><mglyph><style><img src=x onerror="${PWN}">`],
  ['frames and objects', `<iframe src="javascript:${PWN}"></iframe><object data="x"></object><embed src="x">`],
  ['forms and controls', `<form action="javascript:${PWN}"><input autofocus onfocus="${PWN}"><button>b</button><textarea>t</textarea><select></select></form>`],
  ['style', `<style>body{display:none}</style><p style="position:fixed;inset:0">s</p>`],
  ['document-level tags', `<base href="http://example.invalid/"><meta http-equiv="refresh" content="0;url=javascript:${PWN}"><link rel="stylesheet" href="x.css">`],
  ['ids and names of the page', `<div id="prose">a</div><a id="toast" name="getElementById">b</a><img name="cookie" src="x">`],
  ['data attributes', `<p data-i18n="openFail" data-x="1">kept text</p>`],
  ['raw html block', `<div>\n<details open ontoggle="${PWN}"><summary>s</summary></details>\n</div>`],
  ['heading markup', `# <img src=x onerror="${PWN}"> title`],
  ['code info string', '```js" onclick="' + PWN + '\nx\n```'],
  ['footnote label', `x[^a"onmouseover="${PWN}]\n\n[^a"onmouseover="${PWN}]: n`],
  ['katex href and html', `$\\href{javascript:${PWN}}{click}$ $\\url{javascript:${PWN}}$ $\\htmlId{toast}{x}$ $\\htmlClass{modal}{x}$ $\\htmlStyle{position:fixed}{x}$ $\\htmlData{i18n=openFail}{x}$`],
  ['katex escaping', `$</span><img src=x onerror="${PWN}">$ $$\\text{<img src=x onerror="${PWN}">}$$`],
  ['welcome link outside the welcome document', '[Try](quorvale://reading/academic)'],
];

// What a render may never contain: script, handlers, unsafe links, foreign
// SVG/MathML, page-level tags, and ids or names without the document prefix.
const AUDIT = `(root) => {
  const ours = (el) => el.closest('figure.diagram, .math, button.block-copy');
  const all = [...root.querySelectorAll('*')];
  return {
    handlers: all.filter((el) => [...el.attributes].some((a) => /^on/i.test(a.name))).map((el) => el.outerHTML.slice(0, 80)),
    badLinks: all.map((el) => el.getAttribute('href') || el.getAttribute('xlink:href') || el.getAttribute('src') || el.getAttribute('action') || '')
      .filter((v) => /^\\s*(javascript|vbscript|data:text)/i.test(v)),
    tags: all.filter((el) => !ours(el) && /^(script|style|svg|math|iframe|object|embed|form|input|button|textarea|select|base|meta|link)$/i.test(el.localName)).map((el) => el.localName),
    styled: all.filter((el) => !ours(el) && el.hasAttribute('style') && !el.closest('pre.copy-block')).length,
    ids: all.filter((el) => !ours(el) && (el.id || el.getAttribute('name'))).map((el) => el.id || el.getAttribute('name'))
      .filter((v) => !v.startsWith('user-content-')),
    data: all.filter((el) => !ours(el) && [...el.attributes].some((a) => a.name.startsWith('data-')
      && !(a.name === 'data-i18n' && el.matches('.alert-title, .block-label')) && !(a.name === 'data-lang' && el.matches('.code-language')))).length,
    prose: document.querySelectorAll('#prose').length,
    toast: document.querySelectorAll('#toast').length,
    clobbered: typeof document.getElementById !== 'function' || typeof document.cookie !== 'string',
  };
}`;

test('no hostile document runs script, escapes its root or takes over page ids', async () => {
  const { page, errors } = await renderPage(env);
  for (const [name, md] of HOSTILE) {
    const r = await render(page, md, AUDIT);
    assert.deepEqual(r, { handlers: [], badLinks: [], tags: [], styled: 0, ids: [], data: 0, prose: 1, toast: 1, clobbered: false }, name);
  }
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
  const kept = await render(page, HOSTILE[11][1], (root) => root.textContent.trim());
  assert.equal(kept, 'kept text');
  const welcome = await render(page, '[Try](quorvale://reading/academic) [No](quorvale://reading/screenplay)',
    (root) => [...root.querySelectorAll('a')].map((a) => a.getAttribute('href')), { welcome: true });
  assert.equal(welcome[0], '#quorvale-reading-academic');
  assert.ok(welcome.every((href) => href === null || href.startsWith('#')), String(welcome));
});

test('KaTeX keeps trust off: \\href and \\html* render as text, never as links or attributes', async () => {
  const { page } = await renderPage(env);
  const r = await render(page, '$\\href{https://example.com}{site}$ $\\htmlId{x}{y}$', (root) => ({
    links: root.querySelectorAll('a').length, ids: root.querySelectorAll('[id]').length, text: root.textContent }));
  assert.deepEqual([r.links, r.ids], [0, 0]);
  assert.match(r.text, /href/);
});

test('diagram sources cannot inject markup (Mermaid strict)', async () => {
  const { page } = await renderPage(env);
  const md = '```mermaid\ngraph TD\n  A["<img src=x onerror=window.__pwned=1>"] --> B["<b>bold</b>"]\n  click A call alert()\n  click B "javascript:window.__pwned=1"\n```';
  await render(page, md, '() => 0');
  const r = await page.evaluate(async () => {
    const { diagrams } = await import('/render/diagrams.js');
    await diagrams.pending;
    const fig = document.querySelector('#prose figure.diagram');
    const all = [...fig.querySelectorAll('*')];
    return {
      drawn: !fig.hidden && !!fig.querySelector('svg'),
      handlers: all.filter((el) => [...el.attributes].some((a) => /^on/i.test(a.name))).length,
      badSrc: [...fig.querySelectorAll('img')].filter((img) => !/^(x|https?:)?/.test(img.getAttribute('src') || '') || /javascript:/i.test(img.getAttribute('src') || '')).length,
      jsLinks: all.filter((el) => /javascript:/i.test(el.getAttribute('href') || el.getAttribute('xlink:href') || '')).length,
      scripts: fig.querySelectorAll('script').length,
    };
  });
  assert.deepEqual(r, { drawn: true, handlers: 0, badSrc: 0, jsLinks: 0, scripts: 0 });
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

const LINKS = '# Top\n\n[down](#far-1) [note](#fn-n) [enc](#%E4%B8%AD%E6%96%87-2) [bad](#%E0%A4%A) [none](#nowhere)\n\n'
  + '[web](https://example.com/a) [mail](mailto:a@example.com) [tel](tel:+100) [file](other.md) [ftp](ftp://example.com/x)\n\n'
  + `${'filler\n\n'.repeat(120)}## Far\n\n${'filler\n\n'.repeat(60)}## 中文\n\nx[^n]\n\n${'filler\n\n'.repeat(60)}\n\n[^n]: the note`;

async function clickLink(page, text) {
  await page.evaluate((text) => {
    const a = [...document.querySelectorAll('#prose a')].find((el) => el.textContent === text);
    a.click();
  }, text);
}

test('links in a plain browser: anchors scroll inside the document, web links open a new window, the rest is refused', async () => {
  const { page } = await renderPage(env, { reducedMotion: 'reduce' });
  await render(page, LINKS, '() => 0', { scrollRoot: null });
  await page.evaluate(() => {
    window.__opened = [];
    window.open = (url, target, features) => { window.__opened.push([url, target, features]); return null; };
  });
  const wrap = () => page.evaluate(() => document.getElementById('readerWrap').scrollTop);
  const top = (text) => page.evaluate((text) => {
    const el = [...document.querySelectorAll('#prose h2, #prose li')].find((e) => e.textContent.startsWith(text));
    return el.getBoundingClientRect().top - document.getElementById('readerWrap').getBoundingClientRect().top;
  }, text);
  // 12 pixels below the top, to the pixel: WebKit scrolls by whole pixels.
  const twelve = (at) => Math.abs(at - 12) < 1;
  await clickLink(page, 'down');
  assert.ok(await wrap() > 0);
  const far = await top('Far');
  assert.ok(twelve(far), `Far at ${far}`);
  await clickLink(page, 'enc');
  const cjk = await top('中文');
  assert.ok(twelve(cjk), `中文 at ${cjk}`);
  await clickLink(page, 'note');
  const note = Math.round(await top('the note'));
  assert.ok(note >= 12 && note < 700, `the note is in view (${note})`);
  const before = await wrap();
  await clickLink(page, 'bad');
  await clickLink(page, 'none');
  assert.equal(await wrap(), before, 'malformed or missing anchors do nothing');
  for (const text of ['web', 'mail', 'tel']) await clickLink(page, text);
  assert.deepEqual(await page.evaluate(() => window.__opened.map(([url, target, features]) => [url, target, features])), [
    ['https://example.com/a', '_blank', 'noopener,noreferrer'], ['mailto:a@example.com', '_blank', 'noopener,noreferrer'],
    ['tel:+100', '_blank', 'noopener,noreferrer']]);
  const url = page.url();
  await clickLink(page, 'file');
  const toast = await page.evaluate(() => document.getElementById('toast').textContent);
  assert.match(toast, /other\.md/);
  await clickLink(page, 'ftp');
  await page.evaluate(() => {
    document.getElementById('prose').insertAdjacentHTML('beforeend', '<map name="m"><area id="area" href="elsewhere.html" shape="rect" coords="0,0,10,10"></map>');
    document.getElementById('area').click();
  });
  await page.waitForTimeout(100);
  assert.equal(page.url(), url, 'the page never navigates away');
  const web = await page.evaluate(() => {
    const a = [...document.querySelectorAll('#prose a')].find((el) => el.textContent === 'web');
    return [a.target, a.rel];
  });
  assert.deepEqual(web, ['_blank', 'noopener noreferrer']);
});

test('links in the shell go through the opener; a failed open shows a toast', async () => {
  const { page } = await renderPage(env, {
    role: 'main', storage: { 'quorvale.lang': 'en', 'quorvale.welcomed': '1' }, answers: { 'plugin:opener|open_url': { error: 'nope' } },
  });
  await render(page, LINKS, '() => 0');
  await page.evaluate(() => { const el = document.getElementById('toast'); el.textContent = ''; el.classList.remove('on'); });
  await clickLink(page, 'web');
  await clickLink(page, 'mail');
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'plugin:opener|open_url').length === 2);
  const opened = (await calls(page, 'plugin:opener|open_url')).map((c) => c.args.url);
  assert.deepEqual(opened, ['https://example.com/a', 'mailto:a@example.com']);
  await page.waitForFunction(() => document.getElementById('toast').classList.contains('on'));
  assert.equal(await page.textContent('#toast'), 'Could not read file', 'the refused open says so');
});
