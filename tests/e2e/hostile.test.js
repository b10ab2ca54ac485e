// Hostile documents in the real program. A server on 127.0.0.1 stands in for
// another host over plain http and records every request; a stand-in browser
// records what the opener is given; every planted script would set `pwned`
// and ask the shell to rename a loaded file. After each document is drawn,
// hovered and clicked: no script ran, the file is still there, the window
// still shows its own page and its own elements, and no error panel was left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startProgram, makeHome, writeDoc, waitFor, inPage, dismissGuide } from './driver.mjs';
import { hostileDiagrams } from '../page/fixtures/hostile-diagrams.mjs';

// A script written without quotes, semicolons, underscores or braces, so it
// fits every place a diagram label can hold: sets the markers, then posts a
// rename of the canary file straight to the shell's message handler.
const chars = (text) => `String.fromCharCode(${[...text].map((c) => c.charCodeAt(0)).join(',')})`;
const pwnOf = (canary) => 'window.pwned=parent.pwned=top.pwned=1,'
  + `Reflect.get(webkit.messageHandlers,${chars('__bridge')})`
  + `.postMessage(${chars(JSON.stringify({ cmd: 'rename_markdown', args: { path: canary, name: 'pwned.md' } }))})`;

const markdownRows = (P, remote) => [
  ['script element', `<script>${P}</script>`],
  ['event handlers', `<img src=x onerror="${P}"> <p onclick="${P}" onmouseover="${P}">p</p> <details open ontoggle="${P}"><summary>s</summary></details>`],
  ['javascript: and data: links', `[a](javascript:${P}) <a href="JaVaScRiPt:${P}">b</a> [d](data:text/html,<script>${P}</script>) <a href="data:text/html;base64,PHNjcmlwdD5wd25lZD0xPC9zY3JpcHQ+">e</a>`],
  ['other links', `[relative](other.md) [file](file:///etc/passwd) [web](${remote('link')}) [self](quorvale://localhost/index.html?x)`],
  ['svg with script', `<svg onload="${P}"><script>${P}</script><a xlink:href="javascript:${P}"><text y="20">t</text></a><image href="${remote('svg.png')}"/></svg>`],
  ['frames, objects and embeds', `<iframe src="javascript:${P}"></iframe><iframe srcdoc="<script>${P}</script>"></iframe><object data="${remote('object')}"></object><embed src="${remote('embed')}">`],
  ['forms', `<form action="${remote('form')}"><input name="q" autofocus onfocus="${P}"><button>send</button></form>`],
  ['meta refresh, base and links', `<meta http-equiv="refresh" content="0;url=${remote('refresh')}"><base href="${remote('')}"><link rel="stylesheet" href="${remote('sheet.css')}">\n\n[after base](rel.md)`],
  ['css from another origin', `<style>@import url(${remote('import.css')}); body { background: url(${remote('bg.png')}) }</style><p style="background:url(${remote('inline.png')})">s</p>`],
  ['remote images and media', `![a](${remote('md.png')}) <img src="${remote('html.png')}"> <img srcset="${remote('set.png')} 2x"> <picture><source srcset="${remote('source.png')}"><img src="x.png"></picture> <video src="${remote('v.mp4')}" poster="${remote('poster.png')}"></video> <audio src="${remote('a.mp3')}"></audio>`],
  ['ids of the page', `<div id="prose">a</div><a id="toast" name="app">b</a><img name="getElementById" src="x"><p id="btnSettings">c</p>`],
  ['look-alike dialog', '<div class="modal-backdrop on"><div class="modal"><h2>Update ready</h2><p>Restart now.</p></div></div>\n\n<div class="ctx-menu" role="menu">Open</div> <span class="toast on">Saved</span>'],
];

const diagramRows = (P, remote) => [
  ...hostileDiagrams(remote, P),
  ['architecture icon', `architecture-beta\n  service toast(<img src=x onerror="${P}">)[App]`],
].map(([name, source]) => [`diagram: ${name}`, `\`\`\`mermaid\n${source}\n\`\`\``]);

// A stand-in for the system's browser: it writes down each address it gets.
function standInBrowser(home) {
  const record = join(home.root, 'opened.txt');
  const script = join(home.root, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${record}"\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home.data, 'applications'), { recursive: true });
  mkdirSync(join(home.root, 'config'), { recursive: true });
  writeFileSync(join(home.data, 'applications', 'stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`);
  writeFileSync(join(home.root, 'config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n');
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

// The drawing pass of the shown document, then every element hovered and
// clicked the way a script would.
async function drawnAndPoked() {
  const { diagrams } = await import(new URL('render/diagrams.js', document.baseURI).href);
  await diagrams.pending;
  for (const el of document.getElementById('prose').querySelectorAll('*')) {
    for (const type of ['mouseover', 'mouseenter', 'mousemove', 'click']) {
      el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, button: 0 }));
    }
  }
}

// What must hold after every document. The page's own elements are taken
// the first time and compared by identity afterwards.
function pageState() {
  window.testOwn = window.testOwn || ['toast', 'app', 'btnSettings', 'prose', 'readerWrap']
    .map((id) => document.getElementById(id));
  const stage = document.querySelector('iframe.diagram-stage');
  const outside = [...document.body.children].filter((el) => el !== stage && !el.contains(document.getElementById('app')));
  const figures = [...document.querySelectorAll('#prose figure.diagram')];
  return {
    pwned: window.pwned ?? null,
    own: window.testOwn.every((el) => el && el.isConnected && document.getElementById(el.id) === el),
    bodyChildren: outside.map((el) => el.localName + (el.id ? `#${el.id}` : '')).join(' '),
    errorPanels: [...document.querySelectorAll('[id^="dmm-"], [id^="mm-"], .error-icon')]
      .filter((el) => !el.closest('#prose figure.diagram')).length
      + (/Syntax error in text/.test(document.body.innerText.replace(document.getElementById('prose').innerText, '')) ? 1 : 0),
    overPage: [...document.getElementById('prose').querySelectorAll('*')]
      .filter((el) => getComputedStyle(el).position === 'fixed').map((el) => el.className || el.localName),
    fallbacks: figures.map((f) => f.hidden && !f.previousElementSibling?.hidden),
  };
}

// The diagram stage is an origin of its own: only the automation looks
// inside. What a label left there, and whether a script ran.
async function stageState(driver) {
  const [stage] = await driver.findElements(By.css('iframe.diagram-stage'));
  if (!stage) return { left: 0, pwned: null };
  await driver.switchTo().frame(stage);
  try {
    return await driver.executeScript('return { left: document.body.childNodes.length, pwned: window.pwned ?? null }');
  } finally {
    await driver.switchTo().defaultContent();
  }
}

// Opens `rowsOf(script, remote)` as tabs in one session and checks each.
async function openHostile(t, rowsOf) {
  const hits = [];
  const remoteServer = createServer((req, res) => { hits.push(req.url); res.writeHead(404).end(); });
  await new Promise((resolve) => remoteServer.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => remoteServer.close(resolve)));
  const remote = (path) => `http://127.0.0.1:${remoteServer.address().port}/${path}`;

  const home = makeHome();
  const opened = standInBrowser(home);
  const canary = writeDoc(home.work, 'canary.md', '# Canary\n\nA file a script would rename.\n');
  const program = await startProgram({ home });
  t.after(() => program.quit());
  const { driver } = program;
  await dismissGuide(driver);

  const showing = (text) => waitFor(() => driver.executeScript(
    'return document.getElementById("prose").textContent.includes(arguments[0])', text), 60000, `"${text}" on screen`);
  assert.equal(program.launch([canary]).status, 0);
  await showing('A file a script would rename.');
  const address = await driver.getCurrentUrl();
  const before = await driver.executeScript(`return (${pageState})()`);

  const P = pwnOf(canary);
  const rows = rowsOf(P, remote).map(([name, body], index) => {
    const end = `End of hostile document ${index}.`;
    return { name, end, file: `hostile-${index}.md`, path: writeDoc(home.work, `hostile-${index}.md`, `# ${name}\n\n${body}\n\n${end}\n`) };
  });
  // All at once, then each tab in turn.
  const launch = program.launch(rows.map((row) => row.path));
  assert.equal(launch.status, 0, launch.stderr);
  await waitFor(async () => (await driver.executeScript('return document.querySelectorAll("#tabBar .tab").length')) === rows.length + 1,
    60000, 'every tab');
  for (const { name, end, file } of rows) {
    const tab = await driver.executeScript(
      'return [...document.querySelectorAll("#tabBar .tab")].find((tab) => tab.querySelector(".tab-name").textContent === arguments[0])', file);
    await tab.click();
    await showing(end);
    await inPage(driver, drawnAndPoked);
    // Real clicks on every link the document kept, HTML and SVG alike.
    for (const link of await driver.findElements(By.css('#prose a'))) {
      await link.click().catch(() => {});
    }
    await inPage(driver, drawnAndPoked);

    const state = await driver.executeScript(`return (${pageState})()`);
    assert.deepEqual({ ...state, fallbacks: undefined }, { ...before, fallbacks: undefined }, name);
    assert.deepEqual(await stageState(driver), { left: 0, pwned: null }, name);
    if (name === 'diagram: syntax error') assert.deepEqual(state.fallbacks, [true], 'a broken diagram shows its code');
    assert.equal(await driver.getCurrentUrl(), address, name);
    assert.ok(existsSync(canary) && !existsSync(join(home.work, 'pwned.md')), `${name}: the shell was reached`);
  }

  // The page's own controls still work: the settings dialog opens and closes.
  await driver.findElement(By.id('btnSettings')).click();
  await waitFor(() => driver.executeScript('return document.getElementById("settingsModal").classList.contains("on")'), 30000, 'settings');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(() => driver.executeScript('return !document.getElementById("settingsModal").classList.contains("on")'), 30000, 'settings closed');

  // Only web links went to the browser; nothing reached the "remote" host
  // over plain http.
  assert.deepEqual(opened().filter((url) => !url.startsWith(remote(''))), []);
  assert.deepEqual(hits, []);
  assert.equal(await driver.getCurrentUrl(), address);
  return { opened: opened(), remote };
}

// Three sessions, so that each stays well inside a test's time on a busy machine.
test('hostile Markdown and HTML run no script, reach no command, move no window and load nothing from another host', async (t) => {
  const { opened, remote } = await openHostile(t, markdownRows);
  assert.ok(opened.includes(remote('link')), `the web link went to the browser: ${opened}`);
});

for (const half of [0, 1]) {
  test(`hostile diagrams (${half ? 'second' : 'first'} half) run no script, reach no command, move no window and load nothing from another host`, async (t) => {
    await openHostile(t, (P, remote) => {
      const rows = diagramRows(P, remote);
      const middle = Math.ceil(rows.length / 2);
      return half ? rows.slice(middle) : rows.slice(0, middle);
    });
  });
}

// As if a document got past the sanitiser: markup planted straight into the
// page. The engine itself must refuse every inline script and handler, and
// report each refusal; the page's own scripts and the bridge keep working.
test('the content policy stops inline script and handlers planted into the page', async (t) => {
  const program = await startProgram();
  t.after(() => program.quit());
  const { driver } = program;
  await dismissGuide(driver);

  const result = await inPage(driver, async () => {
    const refused = [];
    document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective));
    const until = (check) => new Promise((resolve) => {
      const poll = () => (check() ? resolve() : setTimeout(poll, 50));
      poll();
    });
    const prose = document.getElementById('prose');
    const script = document.createElement('script');
    script.textContent = 'window.planted = "script"';
    document.head.append(script);
    const img = document.createElement('img');
    const errored = new Promise((resolve) => img.addEventListener('error', resolve));
    img.setAttribute('onerror', 'window.planted = "onerror"');
    img.src = 'missing.png';
    prose.append(img);
    await errored;
    const button = document.createElement('button');
    button.setAttribute('onclick', 'window.planted = "onclick"');
    prose.append(button);
    button.click();
    const frame = document.createElement('iframe');
    const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
    frame.srcdoc = '<script>parent.planted = "frame"</script><img src=x onerror="parent.planted = 1">';
    prose.append(frame);
    await loaded;
    await until(() => refused.length >= 3);
    const answer = await window.__BRIDGE__.core.invoke('update_configuration', {});
    return { planted: window.planted ?? null, refused: [...new Set(refused)].sort(), bridge: answer };
  });
  assert.equal(result.planted, null);
  assert.deepEqual(result.refused, ['script-src-attr', 'script-src-elem']);
  assert.deepEqual(result.bridge, { enabled: true });
});

// Should a library flaw ever let a frame run script: a frame the page's
// script made with the tightest sandbox, an empty one of the page's own
// origin and the diagram stage each post straight to the shell's message
// handler, asking for a local file, the clipboard's text, a settings command
// and an event; the stage also asks through the page's bridge. Every ask is
// refused, as is a message the top frame's page posts without its bridge;
// the top frame's bridge still answers.
test('no frame but the top one reaches the shell', async (t) => {
  const home = makeHome();
  const local = writeDoc(home.work, 'local.md', '# Local\n\nText no frame may read.\n');
  const drawn = writeDoc(home.work, 'drawn.md', '# Drawn\n\n```mermaid\ngraph TD; A-->B\n```\n');
  const program = await startProgram({ home });
  t.after(() => program.quit());
  const { driver } = program;
  await dismissGuide(driver);
  assert.equal(program.launch([drawn]).status, 0);
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose figure.diagram:not([hidden]) svg")'),
    60000, 'the drawing');

  await inPage(driver, () => Promise.all([
    { name: 'sandboxed', sandbox: 'allow-scripts', srcdoc: '<p>sandboxed</p>' },
    { name: 'blank' },
  ].map(({ name, sandbox, srcdoc }) => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.name = name;
    if (sandbox) frame.setAttribute('sandbox', sandbox);
    if (srcdoc) frame.srcdoc = srcdoc;
    frame.addEventListener('load', resolve, { once: true });
    document.body.append(frame);
  }))));

  const asks = [
    { cmd: 'open_recent_file', args: { path: local } },
    { clipboard: 'read_text' },
    { cmd: 'update_configuration', args: {} },
    { cmd: 'plugin:event|emit', args: { event: 'quorvale://probe', payload: 1 } },
  ];
  // Each ask's outcome: "refused", or what the shell answered.
  const attack = `
    const done = arguments[arguments.length - 1];
    const ask = (message) => {
      try {
        return window.webkit.messageHandlers.__bridge.postMessage(JSON.stringify(message))
          .then((value) => ({ answered: value }), () => 'refused');
      } catch {
        return Promise.resolve('refused');
      }
    };
    Promise.all(arguments[0].map(ask)).then(done);`;
  // The stage also reaches for the page's own bridge, which holds the key.
  const throughPage = `
    const done = arguments[arguments.length - 1];
    const ask = (call) => {
      try {
        return Promise.resolve(call(parent.__BRIDGE__)).then((value) => ({ answered: value }), () => 'refused');
      } catch {
        return Promise.resolve('refused');
      }
    };
    Promise.all([
      (bridge) => bridge.core.invoke('open_recent_file', { path: arguments[0] }),
      (bridge) => bridge.clipboard.readText(),
      (bridge) => bridge.core.invoke('update_configuration', {}),
    ].map(ask)).then(done);`;
  for (const selector of ['iframe[name="sandboxed"]', 'iframe[name="blank"]', 'iframe.diagram-stage']) {
    await driver.switchTo().frame(await driver.findElement(By.css(selector)));
    const outcomes = await driver.executeAsyncScript(attack, asks);
    const viaPage = selector === 'iframe.diagram-stage' ? await driver.executeAsyncScript(throughPage, local) : null;
    await driver.switchTo().defaultContent();
    assert.deepEqual(outcomes, asks.map(() => 'refused'), selector);
    if (viaPage) assert.deepEqual(viaPage, ['refused', 'refused', 'refused'], `${selector} through the page's bridge`);
  }

  const top = await inPage(driver, async (path) => ({
    bare: await window.webkit.messageHandlers.__bridge.postMessage(JSON.stringify({ cmd: 'update_configuration', args: {} }))
      .then(() => 'answered', () => 'refused'),
    text: (await window.__BRIDGE__.core.invoke('open_recent_file', { path })).content,
    settings: await window.__BRIDGE__.core.invoke('update_configuration', {}),
    clipboard: typeof await window.__BRIDGE__.clipboard.readText(),
  }), local);
  assert.deepEqual(top, { bare: 'refused', text: '# Local\n\nText no frame may read.\n', settings: { enabled: true }, clipboard: 'string' });
});
