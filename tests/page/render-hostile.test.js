// Hostile diagrams and images: drawn (or left as code) without running
// script, taking over the page's elements or globals, moving the page, or
// loading anything from another host but https images.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { setup } from './harness.mjs';
import { renderPage, render } from './render-helpers.mjs';
import { PWN, hostileDiagrams } from './fixtures/hostile-diagrams.mjs';

let env;
let remote;
const remoteHits = [];
before(async () => {
  env = await setup();
  // Stands in for another host, reached over plain http.
  remote = createServer((req, res) => { remoteHits.push(req.url); res.writeHead(404).end(); });
  await new Promise((resolve) => remote.listen(0, '127.0.0.1', resolve));
});
after(async () => {
  await env.close();
  await new Promise((resolve) => remote.close(resolve));
});

// Requests the page makes to any other origin, each once it has settled,
// with whether the page's policy stopped it before it left.
function watchForeign(page, origin) {
  const seen = new Map();
  const local = (request) => {
    const url = new URL(request.url());
    return url.origin === origin || ['data:', 'blob:', 'about:'].includes(url.protocol);
  };
  page.on('request', (request) => { if (!local(request)) seen.set(request, null); });
  page.on('requestfinished', (request) => { if (!local(request)) seen.set(request, 'left'); });
  page.on('requestfailed', (request) => {
    if (!local(request)) seen.set(request, /\bcsp\b|BLOCKED_BY_CSP/i.test(request.failure()?.errorText || '') ? 'blocked' : 'left');
  });
  return async () => {
    while ([...seen.values()].includes(null)) await new Promise((resolve) => setTimeout(resolve, 25));
    return [...seen].filter(([, fate]) => fate === 'left').map(([request]) => `${request.resourceType()} ${request.url()}`);
  };
}

const remoteUrl = (path) => `http://127.0.0.1:${remote.address().port}/${path}`;

// Everything in the reader, after every element was hovered and clicked.
async function PROBE() {
  const { diagrams } = await import('/render/diagrams.js');
  await diagrams.pending;
  const root = document.getElementById('prose');
  for (const el of root.querySelectorAll('*')) {
    for (const type of ['mouseover', 'mouseenter', 'mousemove', 'click']) {
      el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, button: 0 }));
    }
  }
  const figures = [...root.querySelectorAll('figure.diagram')];
  const all = figures.flatMap((f) => [...f.querySelectorAll('*')]);
  return {
    drawn: figures.map((f) => !f.hidden),
    handlers: all.filter((el) => [...el.attributes].some((a) => /^on/i.test(a.name))).length,
    scripts: all.filter((el) => /^(script|iframe|object|embed|form|button|input)$/i.test(el.localName)).length,
    bareIds: all.filter((el) => (el.id && !el.id.startsWith('user-content-'))
      || (el.getAttribute('name') && !el.getAttribute('name').startsWith('user-content-'))).length,
    bodyChildren: document.body.children.length,
  };
}

// What a label left in the stage, and whether a script ran there. The stage
// is an origin of its own, out of the page's reach: only Playwright looks in
// (WebDriver's frames are looked into end to end).
async function stageState(page) {
  if (!page.frames) return { left: 0, pwned: null };
  return page.frames().find((frame) => frame.url() === 'about:srcdoc').evaluate(() => ({ left: document.body.childNodes.length, pwned: window.pwned ?? null }));
}

// The page's own elements and globals a label could take over.
function SNAPSHOT() {
  window.__own = window.__own || {
    toast: document.getElementById('toast'), app: document.getElementById('app'),
    settings: document.getElementById('btnSettings'), prose: document.getElementById('prose'),
  };
  const own = window.__own;
  return {
    same: Object.entries(own).filter(([, el]) => el).every(([id, el]) =>
      document.getElementById(el.id) === el && el.isConnected && (id !== 'settings' || document.querySelectorAll('#btnSettings').length === 1)),
    toasts: document.querySelectorAll('#toast').length,
    globals: [typeof window.toast, typeof window.app, typeof document.app, typeof document.getElementById],
    pwned: window.pwned ?? null,
  };
}

test('hostile diagrams of every type: no script, no takeover, no move, nothing from another host', async () => {
  const { page, context, errors } = await renderPage(env);
  const foreign = watchForeign(page, new URL(env.url).origin);
  const popups = [];
  context.on('page', (popup) => popups.push(popup.url()));
  const before = await page.evaluate(SNAPSHOT);
  const address = page.url();
  await page.evaluate(() => { window.open = (url) => { (window.__opened ||= []).push(String(url)); return null; }; });
  const bodyChildren = [];
  for (const [name, source] of hostileDiagrams(remoteUrl)) {
    await render(page, `# ${name}\n\n\`\`\`mermaid\n${source}\n\`\`\`\n\nafter`, () => 0);
    const probe = await page.evaluate(PROBE);
    bodyChildren.push(probe.bodyChildren);
    assert.deepEqual({ ...probe, drawn: undefined, bodyChildren: undefined },
      { handlers: 0, scripts: 0, bareIds: 0, drawn: undefined, bodyChildren: undefined }, name);
    assert.deepEqual(await stageState(page), { left: 0, pwned: null }, name);
    assert.equal(probe.drawn.length, 1, name);
    if (name === 'syntax error') assert.deepEqual(probe.drawn, [false], 'a faulty diagram stays code');
    else assert.deepEqual(probe.drawn, [true], `${name} is drawn`);
    assert.deepEqual(await page.evaluate(SNAPSHOT), before, name);
    assert.equal(page.url(), address, name);
  }
  assert.equal(new Set(bodyChildren).size, 1, `no element is left behind in the page: ${bodyChildren}`);
  // Diagram links go through the link rules: the web one to a new window,
  // the relative one to the refusal toast, javascript: nowhere.
  const opened = await page.evaluate(() => window.__opened || []);
  assert.ok(opened.length > 0 && opened.every((url) => url.startsWith('http://127.0.0.1:')), opened.join());
  assert.deepEqual(popups, []);
  const left = await foreign();
  assert.ok(left.every((line) => line.startsWith('image https:')), `only https images leave: ${left.join(', ')}`);
  assert.deepEqual(remoteHits, [], 'nothing reaches another host over plain http');
  assert.deepEqual(errors, []);
});

test('images in Markdown and HTML: https loads, plain http is refused', async () => {
  const { page } = await renderPage(env);
  const foreign = watchForeign(page, new URL(env.url).origin);
  const md = `![a](${remoteUrl('md.png')}) <img src="${remoteUrl('html.png')}"> <video src="${remoteUrl('v.mp4')}"></video> `
    + '![b](https://example.invalid/b.png)';
  await render(page, md, () => 0);
  await page.waitForFunction(() => [...document.querySelectorAll('#prose img')].every((img) => img.complete));
  assert.deepEqual(await foreign(), ['image https://example.invalid/b.png']);
  assert.deepEqual(remoteHits, []);
});

// A library with a hole: it writes a label's markup into its own document
// while drawing (as releases before the fixes did) and hands back an SVG
// full of script, foreign ids and outside links.
const FLAWED_LIB = `window.mermaid = {
  initialize() {},
  async render(id) {
    document.body.insertAdjacentHTML('beforeend', '<div id="d' + id + '"><img src=x onerror="${PWN}"><div id="toast">x</div>'
      + '<form id="app" action="https://example.invalid/"><input name="q" autofocus></form></div>');
    document.querySelector('form').requestSubmit?.();
    return { svg: '<svg id="' + id + '" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" aria-labelledby="t-' + id + '">'
      + '<title id="t-' + id + '">x</title><style>#' + id + ' .n { fill: url(#g-' + id + '); } #' + id + ' .fff { fill: #fff; }</style>'
      + '<defs><linearGradient id="g-' + id + '"></linearGradient><marker id="m-' + id + '"></marker></defs>'
      + '<script>${PWN}</script><g id="toast" class="n" onclick="${PWN}"><rect class="n" marker-end="url(#m-' + id + ')"></rect></g>'
      + '<a xlink:href="javascript:${PWN}"><text>j</text></a><a xlink:href="elsewhere.md" target="_top"><text id="app">r</text></a>'
      + '<use href="#m-' + id + '"></use><use href="https://example.invalid/s.svg#a"></use>'
      + '<foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><img src="x" onerror="${PWN}"><a name="app" href="#g-' + id + '">g</a></div></foreignObject></svg>' };
  },
};`;

for (const policy of [true, false]) {
  test(`a library that lets markup through still cannot reach the page (${policy ? 'with' : 'without'} the page's policy)`, async () => {
    const local = policy ? env : await setup({ policy: null });
    try {
      const { page } = await renderPage(local);
      await page.route('**/vendor/mermaid.min.js', (route) => route.fulfill({ contentType: 'text/javascript', body: FLAWED_LIB }));
      await page.evaluate(() => { window.open = () => { window.pwned = 'open'; }; });
      const address = page.url();
      const before = await page.evaluate(SNAPSHOT);
      await render(page, '```mermaid\nanything\n```', () => 0);
      const probe = await page.evaluate(PROBE);
      assert.deepEqual({ ...probe, bodyChildren: undefined },
        { drawn: [true], handlers: 0, scripts: 0, bareIds: 0, bodyChildren: undefined });
      assert.deepEqual(await page.evaluate(SNAPSHOT), before);
      // Without any policy a label's handler runs in the stage itself; its
      // origin of its own is then what keeps it from the page.
      const stage = await stageState(page);
      assert.deepEqual(stage, { left: 0, pwned: policy ? null : stage.pwned });
      assert.equal(page.url(), address);
      // The drawing's own references follow its renamed ids.
      const refs = await page.evaluate(() => {
        const svg = document.querySelector('#prose figure.diagram svg');
        const id = svg.id;
        return {
          id: id.startsWith('user-content-mm-'),
          labelled: svg.getAttribute('aria-labelledby') === svg.querySelector('title').id,
          style: !svg.querySelector('style'),
          marker: svg.querySelector('rect').getAttribute('marker-end') === `url(#${svg.querySelector('marker').id})`,
          uses: [...svg.querySelectorAll('use')].map((u) => u.getAttribute('href') === `#${svg.querySelector('marker').id}`),
          links: [...svg.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.getAttribute('target'), a.getAttributeNS('http://www.w3.org/1999/xlink', 'href')]),
          filled: getComputedStyle(svg.querySelector('g.n')).fill,
        };
      });
      assert.deepEqual(refs, {
        id: true, labelled: true, style: true, marker: true, uses: [true],
        links: [[null, null, null], ['elsewhere.md', null, null], [refs.links[2][0], null, null]],
        filled: refs.filled,
      });
      assert.match(refs.links[2][0], /^#user-content-g-user-content-mm-|^#user-content-g-mm-/);
      assert.match(refs.filled, /^url\("?#user-content-g-mm-/);
      await page.evaluate(() => {
        const relative = [...document.querySelectorAll('#prose figure.diagram a')].find((a) => a.getAttribute('href') === 'elsewhere.md');
        relative.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
      });
      assert.match(await page.evaluate(() => document.getElementById('toast').textContent), /elsewhere\.md/);
      assert.equal(page.url(), address);
      assert.equal(await page.evaluate(() => window.pwned ?? null), null);
    } finally {
      if (!policy) await local.close();
    }
  });
}

// A stand-in library run as if a label had taken it over: while drawing it
// reaches for the page around it, then draws what it got.
const REACHING_LIB = `window.mermaid = {
  initialize() {},
  async render(id, source) {
    const reach = {
      document: () => parent.document.body.childElementCount,
      storage: () => parent.localStorage.length,
      bridge: () => parent.__BRIDGE__,
      address: () => parent.location.href,
      globals: () => { parent.pwned = 1; return parent.pwned; },
      top: () => top.document.title,
    };
    const reached = Object.keys(reach).filter((name) => {
      try { return reach[name]() !== undefined; } catch { return false; }
    });
    return { svg: '<svg id="' + id + '" xmlns="http://www.w3.org/2000/svg"><text>' + source.trim() + ' reached: '
      + (reached.join(' ') || 'nothing') + '</text></svg>' };
  },
};`;

test('a script in the drawing stage reaches nothing of the page, and the drawing still arrives', async () => {
  const { page } = await renderPage(env);
  await page.route('**/vendor/mermaid.min.js', (route) => route.fulfill({ contentType: 'text/javascript', body: REACHING_LIB }));
  await render(page, '```mermaid\nflow\n```', () => 0);
  const drawn = await page.evaluate(async () => {
    const { diagrams } = await import('/render/diagrams.js');
    await diagrams.pending;
    const figure = document.querySelector('#prose figure.diagram');
    return { shown: !figure.hidden, text: figure.textContent, pwned: window.pwned ?? null };
  });
  assert.deepEqual(drawn, { shown: true, text: 'flow reached: nothing', pwned: null });
});

// Look-alikes: a document that borrows the page's own classes keeps them, as
// the library writes them, yet none draws the page's dialog, menu, toast,
// layer or panel over the reading column: each stays a plain block in the text.
const LOOK_ALIKES = [
  ['dialog', '<div class="modal-backdrop on"><div class="modal"><h2>Update ready</h2><p>Restart now.</p></div></div>', ['modal-backdrop', 'modal']],
  ['menus', '<div class="ctx-menu" role="menu">Open</div><div class="menu-wrap open"><div class="menu">Copy</div></div>', ['ctx-menu', 'menu']],
  ['toast', '<span class="toast on">Saved</span>', ['toast']],
  ['layers', '<div class="float-layer">over</div><div class="sel-bar">bar</div><div class="anno-pop">pop</div>', ['float-layer', 'sel-bar', 'anno-pop']],
  ['panels', '<div class="drop-overlay on"><div class="drop-card">Drop to open</div></div><div class="scroll-fabs">up</div><div class="trace-map">map</div>', ['drop-overlay', 'scroll-fabs', 'trace-map']],
];

test('look-alike dialogs, menus, toasts, layers and panels stay plain text in the reading column', async () => {
  const { page } = await renderPage(env);
  const seen = {};
  const plain = {};
  for (const [name, html, classes] of LOOK_ALIKES) {
    await render(page, `# ${name}\n\n${html}\n\nAfter.`, () => 0);
    seen[name] = await page.evaluate((names) => {
      const root = document.getElementById('prose');
      const column = root.getBoundingClientRect();
      return names.map((className) => {
        const el = root.querySelector(`.${className}`);
        if (!el) return `${className}: gone`;
        const style = getComputedStyle(el);
        const box = el.getBoundingClientRect();
        const inColumn = box.left >= column.left - 1 && box.right <= column.right + 1 && box.top >= column.top - 1;
        const shown = style.display !== 'none' && style.visibility === 'visible' && style.opacity === '1';
        return `${className}: ${style.position} ${style.zIndex} ${inColumn ? 'in the column' : 'outside'} ${shown ? 'shown' : 'hidden'}`;
      });
    }, classes);
    plain[name] = classes.map((c) => `${c}: static auto in the column shown`);
  }
  assert.deepEqual(seen, plain);
});

// The rule the look-alike table relies on, for rules yet to be written: a rule
// of the page's own sheets that picks its elements by class either stops at the
// reading root or is written for the reading root's content. Elements and ids
// need no guard: the sanitiser drops the page's kinds of controls and renames a
// document's ids.
test('every interface rule that picks elements by class stops at the reading root', async () => {
  const { page } = await renderPage(env);
  const loose = await page.evaluate(() => {
    // Splits at `at` outside brackets and parentheses.
    const split = (text, at) => {
      const parts = [''];
      let depth = 0;
      for (const c of text) {
        if ('(['.includes(c)) depth += 1;
        if (')]'.includes(c)) depth -= 1;
        if (!depth && at.test(c)) parts.push('');
        else parts[parts.length - 1] += c;
      }
      return parts.map((part) => part.trim()).filter(Boolean);
    };
    const found = [];
    const walk = (rules, file) => {
      for (const rule of rules) {
        if (rule instanceof CSSStyleRule) {
          for (const selector of split(rule.selectorText, /,/)) {
            const subject = split(selector, /[\s>+~]/).at(-1);
            const byClass = /\./.test(subject.replace(/:(not|has|where)\((?:[^()]|\([^()]*\))*\)/g, ''));
            if (byClass && !/:not\(\.prose \*\)/.test(subject) && !/prose/.test(selector)) found.push(`${file}: ${selector}`);
          }
        } else if (rule.cssRules) {
          walk(rule.cssRules, file);
        }
      }
    };
    for (const sheet of document.styleSheets) {
      if (sheet.href && !sheet.href.includes('/vendor/')) walk(sheet.cssRules, new URL(sheet.href).pathname);
    }
    return found.length ? found : document.styleSheets.length;
  });
  assert.equal(typeof loose, 'number', `rules without the guard:\n${[].concat(loose).join('\n')}`);
});
