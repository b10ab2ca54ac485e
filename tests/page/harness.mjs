// Serves page/ on localhost and opens it in headless Chromium or in
// WebKitGTK (PAGE_ENGINE=webkit; each test file on an X display of its own),
// either as a plain browser page or in a shell role with a stand-in bridge
// that records every command and can send events.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { basename, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test as nodeTest } from 'node:test';
import { chromium } from 'playwright-core';
import { launchWebKit } from './webkit.mjs';

export const ENGINE = process.env.PAGE_ENGINE || 'chromium';
if (!['chromium', 'webkit'].includes(ENGINE)) throw new Error(`PAGE_ENGINE is chromium or webkit, not ${ENGINE}`);

// Tests that run in one engine only, by file and name, each with its reason.
// Under `known` are tests that fail in this engine for a fault not mended
// yet: they still run, and are reported as to do rather than failed.
const ONE_ENGINE = {
  webkit: {
    skip: {
      'docs-paste.test.js: browser files: encodings, names and the size limit':
        'waits for the file chooser, an event WebDriver does not give',
      'docs-paste.test.js: browser page: dropped and chosen files open as tabs, failures toast and the others go on':
        'waits for the file chooser, an event WebDriver does not give',
      'export-capture.test.js: in a plain browser a card downloads under its name, and copying writes a PNG':
        'waits for the download, an event WebDriver does not give',
      'export-print.test.js: academic paper is warm from edge to edge, with the text column clear':
        'lays out for print through media emulation, which WebDriver does not offer (print is checked end to end)',
      'export-print.test.js: on paper every reading theme hides block labels and strips, and pads and shows whole code and copy blocks alike':
        'lays out for print through media emulation, which WebDriver does not offer (print is checked end to end)',
      'frame-settings.test.js: a floating reader never follows the system scheme':
        'switches the system scheme while the page runs; the MiniBrowser takes it only at start',
      'frame-settings.test.js: the page follows the system scheme only while the choice is "system"':
        'switches the system scheme while the page runs; the MiniBrowser takes it only at start',
      'render-hostile.test.js: hostile diagrams of every type: no script, no takeover, no move, nothing from another host':
        'watches every request and new window, which WebDriver does not report: here it would pass without looking',
      'render-hostile.test.js: images in Markdown and HTML: https loads, plain http is refused':
        'watches every request, which WebDriver does not report: here it would pass without looking',
    },
    known: {},
  },
  chromium: { skip: {}, known: {} },
};

// Browsers of this file's setup(), whose contexts a test may leave open.
const browsers = new Set();
const openContexts = () => new Set([...browsers].flatMap((browser) => browser.contexts()));

// Runs a test, then closes the contexts it opened and left open: in WebKit
// each is a browser process of its own, busy until closed, and a closed one
// is kept for the next test.
function closingContexts(fn) {
  return async (...args) => {
    const before = openContexts();
    try {
      return await fn(...args);
    } finally {
      for (const context of openContexts()) if (!before.has(context)) await context.close().catch(() => {});
    }
  };
}

// node:test's test, run or set aside as ONE_ENGINE says for this engine.
export function test(name, ...rest) {
  const key = `${basename(process.argv[1] || '')}: ${name}`;
  const lane = ONE_ENGINE[ENGINE];
  const fn = closingContexts(rest.pop());
  const options = rest[0] || {};
  if (lane.skip[key]) return nodeTest(name, { ...options, skip: `${ENGINE}: ${lane.skip[key]}` }, fn);
  if (lane.known[key]) return nodeTest(name, { ...options, todo: `${ENGINE}: ${lane.known[key]}` }, fn);
  return nodeTest(name, options, fn);
}
export { before, after, beforeEach, afterEach } from 'node:test';

const PAGE_ROOT = fileURLToPath(new URL('../../page/', import.meta.url));
const STAND_IN = fileURLToPath(new URL('./stand-in-bridge.js', import.meta.url));
const POLICY_FILE = fileURLToPath(new URL('../../config/content-policy.txt', import.meta.url));

// The shell's content policy, served with every file as the shell does: the
// policy text, with the hashes of index.html's inline scripts in script-src.
export function contentPolicy() {
  const html = readFileSync(join(PAGE_ROOT, 'index.html'), 'utf8');
  const hashes = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script/gi)]
    .filter(([, attributes]) => !/(^|\s)src\s*=/i.test(attributes))
    .map(([, , body]) => `'sha256-${createHash('sha256').update(body).digest('base64')}'`);
  const policy = readFileSync(POLICY_FILE, 'utf8').trim();
  return hashes.length ? policy.replace("script-src 'self'", `script-src 'self' ${[...new Set(hashes)].sort().join(' ')}`) : policy;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf', '.md': 'text/markdown; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

//   headScript: () => text run first in every HTML page served (the
//     WebKit lane's start-up scripts); intercept: (req, res) => true when it
//     answered the request itself (routes); port: the one to listen on (0: any free one)
export async function startServer({ policy = contentPolicy(), headScript = null, intercept = null, port = 0 } = {}) {
  const server = createServer(async (req, res) => {
    if (intercept && await intercept(req, res)) return;
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    if (headScript && path === '/__harness/head.js') {
      res.writeHead(200, { 'content-type': TYPES['.js'], 'cache-control': 'no-store' }).end(headScript());
      return;
    }
    const file = join(PAGE_ROOT, path === '/' ? 'index.html' : path);
    if (!file.startsWith(PAGE_ROOT)) { res.writeHead(403).end(); return; }
    try {
      let body = await readFile(file);
      if (headScript && extname(file) === '.html') {
        body = body.toString('utf8').replace(/<head[^>]*>/i, (head) => `${head}<script src="/__harness/head.js"></script>`);
      }
      const headers = { 'content-type': TYPES[extname(file)] || 'application/octet-stream' };
      if (policy) headers['content-security-policy'] = policy;
      res.writeHead(200, headers);
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Waits end when their state is there; the ceiling only has to hold on a
// busy two-core machine, where a page load alone has taken over 90 s.
const WAIT_CEILING_MS = 240000;

// The automation's own wait takes a promise for a truthy answer at once, so
// a predicate that answers one (an import, an await) would not wait at all.
// Here its promise is awaited, and the wait goes on until what it settles
// to is truthy, as in WebKit's harness.
function awaitingWaits(waitForFunction) {
  return (fn, arg, options) => {
    if (typeof fn !== 'function') return waitForFunction(fn, arg, options);
    // The automation evaluates a function's text once and calls what it
    // gives at each poll: here that is a closure around the test's predicate.
    const source = `(() => {
      const fn = (${fn});
      let pending = false;
      let settled = null;
      return (arg) => {
        if (settled) {
          const { value, error } = settled;
          settled = null;
          if (error) throw error;
          if (value) return value;
        }
        if (pending) return false;
        const value = fn(arg);
        if (!value || typeof value.then !== 'function') return value;
        pending = true;
        value.then((value) => { settled = { value }; }, (error) => { settled = { error }; }).finally(() => { pending = false; });
        return false;
      };
    })()`;
    const predicate = () => {};
    predicate.toString = () => source;
    return waitForFunction(predicate, arg, options);
  };
}

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      // Sandboxed frames stay in the page's process, as in WebKit, where routes reach them.
      '--disable-features=IsolateSandboxedIframes'],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    context.setDefaultTimeout(WAIT_CEILING_MS);
    // A killed renderer (the kernel's memory killer picks renderers first)
    // leaves some automation steps waiting for ever: say so where it shows.
    context.on('page', (page) => {
      page.on('crash', () => {
        process.stderr.write(`page crashed: ${page.url()} (${process.argv[1] || 'test'})\n`);
      });
      page.waitForFunction = awaitingWaits(page.waitForFunction.bind(page));
    });
    return context;
  };
  return browser;
}

// One browser and one server for a whole test file.
//   policy: the content policy served (null: none)
export async function setup(options = {}) {
  const { server, url } = await startServer(options);
  const browser = ENGINE === 'webkit'
    ? launchWebKit({ startServer, baseUrl: url, policy: options.policy === undefined ? contentPolicy() : options.policy })
    : await launchBrowser();
  browsers.add(browser);
  return {
    url,
    browser,
    async close() {
      browsers.delete(browser);
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Opens the page in a fresh context (fresh storage).
//   role: 'browser' (no bridge), 'main', 'float' or 'pdf' (stand-in bridge)
//   aux: the role payload for 'float' and 'pdf'
//   storage: key -> value written before the page starts
//   answers: command -> JSON answer given by the stand-in bridge
//   colorScheme, reducedMotion, viewport, path, userAgent
//   pausedClock: the page's time stands still until the test moves it on
export async function openPage(env, options = {}) {
  const { role = 'browser', aux = null, storage = {}, answers = {}, label, colorScheme = 'light',
    reducedMotion = 'no-preference', viewport = { width: 1280, height: 800 }, path = 'index.html',
    permissions = [], pausedClock = false, userAgent, launchFiles = 0 } = options;
  const context = await env.browser.newContext({ viewport, colorScheme, reducedMotion, ...(userAgent ? { userAgent } : {}) });
  // A paused clock: the page's timers fire only as the test moves time on
  // (context.clock.runFor), however busy the machine is.
  if (pausedClock) {
    await context.clock.install({ time: 0 });
    await context.clock.pauseAt(1000);
  }
  if (permissions.length) await context.grantPermissions(permissions, { origin: env.url });
  await context.addInitScript(({ storage }) => {
    // Only the page itself: a sandboxed frame of it has no storage.
    if (window !== window.top) return;
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  }, { storage });
  if (role !== 'browser') {
    const windowLabel = label || (role === 'main' ? 'main' : role === 'pdf' ? 'pdf-export' : `float-${aux?.document?.id ?? 'x'}`);
    await context.addInitScript({ path: STAND_IN });
    await context.addInitScript(({ windowLabel, answers }) => {
      window.__standIn.configure(windowLabel, answers);
    }, { windowLabel, answers });
    if (aux) await context.addInitScript((aux) => { window.__QUORVALE_AUX__ = aux; }, { ...aux, role });
    // What the shell tells the main window of a launch with files.
    if (launchFiles) await context.addInitScript((files) => { window.__QUORVALE_LAUNCH__ = { files }; }, launchFiles);
  }
  // A call point that nobody provides throws here instead of doing nothing.
  await context.addInitScript(() => { window.__QUORVALE_STRICT_HOOKS__ = true; });
  // Toasts hide after a short while; a busy machine may read too late, so
  // the last one shown is kept until a test reads it (toastText).
  await context.addInitScript(() => {
    window.__lastToast = '';
    document.addEventListener('DOMContentLoaded', () => {
      const el = document.getElementById('toast');
      if (!el) return;
      new MutationObserver(() => {
        if (el.classList.contains('on')) window.__lastToast = el.textContent;
      }).observe(el, { attributes: true, attributeFilter: ['class'], childList: true, characterData: true, subtree: true });
    });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(env.url + path);
  return { page, context, errors };
}

// Runs `source` (a function's text) in the page with JSON arguments, as one
// evaluation by the automation: the page's policy forbids eval in the page.
export function callInPage(page, source, ...args) {
  return page.evaluate(`(${source})(...${JSON.stringify(args)})`);
}

// Waits until `predicate(arg)`, run in the page, answers a truthy value (it
// may answer a promise of one), and answers that value. The automation's own
// wait takes a promise for a truthy answer at once.
export async function until(page, predicate, arg, { timeout = WAIT_CEILING_MS } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(predicate, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${predicate}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Commands the stand-in bridge received so far: [{command, args}]
export function calls(page, command) {
  return page.evaluate((command) => window.__standIn.calls.filter((c) => !command || c.command === command), command);
}

// Sends a shell event to the page.
export function emit(page, event, payload = null) {
  return page.evaluate(([event, payload]) => window.__standIn.emit(event, payload), [event, payload]);
}

// The text on the clipboard. WebKit refuses a script's read without a
// reader's gesture, so there it is read from the display, as a reader's
// next paste would.
export async function readClipboard(page) {
  if (ENGINE !== 'webkit') return page.evaluate(() => navigator.clipboard.readText());
  const read = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 30000 });
  if (read.status !== 0) throw new Error(`xclip: ${read.stderr || read.error}`);
  return read.stdout;
}
