// The page tests' browser calls, answered by WebKitGTK: its MiniBrowser
// driven through WebKitWebDriver, on an X display of its own. Only
// the calls the tests make are here, with the automation's meaning (waits
// end on their state, clicks act on what is under the pointer).
//
// A context is one MiniBrowser session with its own driver, served from its
// own port: a fresh origin is fresh storage, and the server puts the
// context's start-up scripts (and its clock) at the head of every page.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { Builder, Button, Key, Origin } from 'selenium-webdriver';
import { freePort } from '../e2e/driver.mjs';

const BINARY = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const require = createRequire(import.meta.url);
const FAKE_TIMERS = readFileSync(require.resolve('@sinonjs/fake-timers'), 'utf8');

// The clock comes from fake-timers, loaded into the page as a CommonJS body.
const CLOCK_LIBRARY = `(() => {
  const module = { exports: {} };
  const require = (name) => { if (name === '@sinonjs/commons') return { global: globalThis }; throw new Error(name); };
  (function (module, exports, require) {\n${FAKE_TIMERS}\n})(module, module.exports, require);
  return module.exports;
})()`;

// Runs first in every page: keeps the real timers for the harness's own
// waits, records errors and console lines, holds element handles and the clock.
const PRELUDE = `(() => {
  if (window.__harness) return;
  const realSetTimeout = window.setTimeout.bind(window);
  const realSetInterval = window.setInterval.bind(window);
  const realClearInterval = window.clearInterval.bind(window);
  const realNow = performance.now.bind(performance);
  const realFrame = window.requestAnimationFrame.bind(window);
  const h = window.__harness = { errors: [], console: [], handles: [], realSetTimeout, realNow, clock: null, doubles: 0 };
  addEventListener('dblclick', () => { h.doubles++; }, true);
  // The engine's notice of a resize observer loop names no observer: the
  // last ones run, where they were made and what they watch, go with it.
  const observed = [];
  const NativeObserver = window.ResizeObserver;
  const describe = (el) => el && el.tagName ? el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + [...el.classList].map((c) => '.' + c).join('') : String(el);
  if (NativeObserver) {
    window.ResizeObserver = class ResizeObserver extends NativeObserver {
      constructor(callback) {
        const made = (new Error().stack || '').split('\\n').find((line) => line && !line.includes('/__harness/')) || '?';
        super((entries, observer) => {
          observed.push(made.trim() + ' on ' + entries.map((entry) => describe(entry.target)).join(' '));
          if (observed.length > 6) observed.shift();
          return callback.call(observer, entries, observer);
        });
      }
    };
  }
  addEventListener('error', (e) => {
    if (!(e instanceof ErrorEvent)) return;
    const loop = /ResizeObserver loop/.test(e.message) ? ' [last observers run: ' + observed.join('; ') + ']' : '';
    h.errors.push({ message: e.message + loop, stack: e.error && e.error.stack || '' });
  });
  addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    h.errors.push({ message: r && r.message !== undefined ? String(r.message) : String(r), stack: r && r.stack || '' });
  });
  for (const type of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[type].bind(console);
    console[type] = (...args) => { h.console.push({ type: type === 'warn' ? 'warning' : type, text: args.map(String).join(' ') }); original(...args); };
  }
  addEventListener('securitypolicyviolation', (e) => h.console.push({ type: 'error',
    text: 'Refused to load ' + e.blockedURI + ' because it violates the following Content Security Policy directive: ' + e.violatedDirective }));
  let library = null;
  let flow = 0;
  // Only what this engine has: fake-timers refuses to fake the rest (WebKitGTK
  // has no requestIdleCallback).
  const FAKED = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame',
    'requestIdleCallback', 'cancelIdleCallback', 'Date', 'performance'].filter((name) => name in window);
  // Resolves true after n painted frames, whatever clock the page runs on,
  // or false after a second of none: a view not painted yet has no frames.
  h.frames = (n) => new Promise((resolve) => {
    const step = () => { n -= 1; if (n <= 0) resolve(true); else realFrame(step); };
    realFrame(step);
    realSetTimeout(() => resolve(false), 1000);
  });
  h.installClock = ({ now, paused, fixed }) => {
    library = library || ${CLOCK_LIBRARY};
    if (h.clock) return;
    h.clock = library.withGlobal(window).install({ now, toFake: fixed ? ['Date'] : FAKED, shouldClearNativeTimers: false });
    if (!paused && !fixed) h.resumeClock();
  };
  h.resumeClock = () => {
    if (flow) return;
    let last = realNow();
    flow = realSetInterval(() => { const t = realNow(); h.clock.tick(t - last); last = t; }, 16);
  };
  h.pauseClock = () => { if (flow) realClearInterval(flow); flow = 0; };
})();`;

const WAIT_CEILING_MS = 240000;
// The most a single script moves the fake clock: well short of the script
// timeout, which runs on that clock (see Clock.pauseAt).
const CLOCK_STEP_MS = WAIT_CEILING_MS / 4;
// A driver command that has had no answer by then never will: the session is
// given up, so that the test fails with the command named instead of holding
// its file for ever.
const COMMAND_CEILING_MS = WAIT_CEILING_MS + 60000;

// Playwright's key names, as WebDriver key codes.
const KEYS = {
  Enter: Key.ENTER, Escape: Key.ESCAPE, Tab: Key.TAB, Backspace: Key.BACK_SPACE, Delete: Key.DELETE, Space: ' ',
  ArrowDown: Key.ARROW_DOWN, ArrowUp: Key.ARROW_UP, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT,
  Home: Key.HOME, End: Key.END, PageUp: Key.PAGE_UP, PageDown: Key.PAGE_DOWN, Insert: Key.INSERT,
  Control: Key.CONTROL, Shift: Key.SHIFT, Alt: Key.ALT, Meta: Key.META, ControlOrMeta: Key.CONTROL,
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, Key[`F${i + 1}`]])),
};
const keyOf = (name) => {
  if (KEYS[name] !== undefined) return KEYS[name];
  if (/^Key[A-Z]$/.test(name)) return name.slice(3).toLowerCase();
  if (/^Digit\d$/.test(name)) return name.slice(5);
  if ([...name].length === 1) return name;
  throw new Error(`no WebDriver key for ${name}`);
};
const BUTTONS = { left: Button.LEFT, middle: Button.MIDDLE, right: Button.RIGHT };
// A double click's presses are pressed again this often before the test is
// failed: each try is a pair, and only a busy machine splits a pair.
const DOUBLE_TRIES = 10;
// Whether a left press at p begins a series of clicks of its own rather than
// counting as the next of the session's last (the engine's rule: within
// gtk-double-click-distance, 5, as a squared distance, of the series' start).
const beginsSeries = (session, p) => !session.series || (p.x - session.series.x) ** 2 + (p.y - session.series.y) ** 2 >= 5;

// WebKitWebDriver releases every button as the left one: a right or middle
// press then stays held in the engine for the rest of the session, so that
// no later press makes a pointerdown. Those two buttons are given to the page
// as the events the engine sends for them (the context menu on the press,
// auxclick after the release); the left one goes through the driver.
const OTHER_BUTTON = `function (phase, x, y, name, modifiers) {
  const button = name === 'right' ? 2 : 1;
  const mask = name === 'right' ? 2 : 4;
  const target = document.elementFromPoint(x, y) || document.documentElement;
  const init = { bubbles: true, cancelable: true, composed: true, view: window, clientX: x, clientY: y, screenX: x, screenY: y,
    button, buttons: phase === 'down' ? mask : 0, detail: 1, ctrlKey: modifiers.includes('Control'), shiftKey: modifiers.includes('Shift'),
    altKey: modifiers.includes('Alt'), metaKey: modifiers.includes('Meta') };
  const pointer = { ...init, pointerId: 1, pointerType: 'mouse', isPrimary: true };
  if (phase === 'down') {
    const go = target.dispatchEvent(new PointerEvent('pointerdown', pointer));
    if (go) target.dispatchEvent(new MouseEvent('mousedown', init));
    if (button === 2) target.dispatchEvent(new MouseEvent('contextmenu', init));
  } else {
    const go = target.dispatchEvent(new PointerEvent('pointerup', pointer));
    if (go) target.dispatchEvent(new MouseEvent('mouseup', init));
    target.dispatchEvent(new PointerEvent('auxclick', pointer));
  }
}`;

// Selectors: CSS, chained with ' >> ', where 'nth=N' picks one of the matches.
const RESOLVE = `function (selector) {
  let found = [document];
  let first = true;
  for (const part of selector.split(/\\s*>>\\s*/)) {
    const nth = /^nth=(-?\\d+)$/.exec(part);
    if (nth) { const i = Number(nth[1]); const el = found.at(i); found = el ? [el] : []; continue; }
    // Playwright's :has-text("..."): the element's text holds it, any case.
    let text = null;
    const css = part.replace(/:has-text\\((["'])(.*?)\\1\\)/g, (_, q, t) => { text = t.toLowerCase(); return ''; }) || '*';
    const next = [];
    for (const root of found) {
      for (const el of root.querySelectorAll(css)) {
        if (text !== null && !el.textContent.replace(/\\s+/g, ' ').toLowerCase().includes(text)) continue;
        if (!next.includes(el)) next.push(el);
      }
    }
    found = next;
    first = false;
  }
  return first ? [] : found;
}`;
const VISIBLE = `function (el) {
  if (!el || !el.isConnected) return false;
  const style = getComputedStyle(el);
  if (style.visibility !== 'visible') return false;
  const rect = el.getBoundingClientRect();
  if (rect.width > 0 && rect.height > 0) return true;
  return style.display === 'contents' && [...el.children].some((child) => child.getBoundingClientRect().width > 0);
}`;

// What a call answers, carried through WebDriver: undefined and thrown errors
// survive, and the page's errors and console lines come back with every call.
function wrapScript(body) {
  return `
    const done = arguments[arguments.length - 1];
    // Arguments come as JSON: the values it has no word for come marked.
    const $unmark = (value) => {
      if (!value || typeof value !== 'object') return value;
      if (value.__harness === 'number') return Number(value.text);
      if (value.__harness === 'undefined') return undefined;
      for (const key of Object.keys(value)) value[key] = $unmark(value[key]);
      return value;
    };
    for (let i = 0; i < arguments.length - 1; i++) arguments[i] = $unmark(arguments[i]);
    const h = window.__harness;
    const $resolve = ${RESOLVE};
    const $visible = ${VISIBLE};
    const $handle = (n) => h.handles[n];
    // As JSON text, so that key order and the values JSON has no word for
    // (undefined, NaN, infinities, -0, dates) come back as they were.
    let finished = false;
    const finish = (answer) => {
      if (finished) return;
      finished = true;
      answer.url = location.href;
      if (h) { answer.errors = h.errors.splice(0); answer.console = h.console.splice(0); }
      done(JSON.stringify(answer, function (key, value) {
        const raw = this[key];
        if (raw === undefined) return { __harness: 'undefined' };
        if (typeof raw === 'number' && (!Number.isFinite(raw) || Object.is(raw, -0))) return { __harness: 'number', text: String(Object.is(raw, -0) ? '-0' : raw) };
        if (raw instanceof Date) return { __harness: 'date', text: raw.toISOString() };
        if (typeof raw === 'bigint') return { __harness: 'bigint', text: String(raw) };
        if (raw instanceof Node) return {};
        return value;
      }));
    };
    // The driver's own script timeout runs on the page's timers, which a
    // paused clock holds: the page keeps a ceiling of its own on the real ones.
    if (h) h.realSetTimeout(() => finish({ error: 'no answer from the page within ${WAIT_CEILING_MS / 1000} s', name: 'TimeoutError' }), ${WAIT_CEILING_MS});
    Promise.resolve().then(async () => { ${body} }).then(
      (value) => finish(value === undefined ? { undef: true } : { value }),
      (error) => finish({ error: error && error.message !== undefined ? String(error.message) : String(error), name: error && error.name }));
  `;
}

// An argument as JSON, with marks for the numbers and undefined JSON drops.
function mark(value) {
  if (value === undefined) return { __harness: 'undefined' };
  if (typeof value === 'number' && (!Number.isFinite(value) || Object.is(value, -0))) return { __harness: 'number', text: Object.is(value, -0) ? '-0' : String(value) };
  if (!value || typeof value !== 'object' || value instanceof Date) return value;
  if (Array.isArray(value)) return value.map(mark);
  return Object.fromEntries(Object.entries(value).map(([key, v]) => [key, mark(v)]));
}

// The answer's values back from their JSON marks. A reviver cannot do it:
// the undefined it returns drops the key, where the page's object had one.
function revive(value) {
  if (!value || typeof value !== 'object') return value;
  if (value.__harness === 'number') return value.text === '-0' ? -0 : Number(value.text);
  if (value.__harness === 'date') return new Date(value.text);
  if (value.__harness === 'bigint') return BigInt(value.text);
  if (value.__harness) return undefined;
  for (const key of Object.keys(value)) value[key] = revive(value[key]);
  return value;
}

// What a session is started with; sessions are kept for later contexts
// asking the same, since a start costs seconds on a busy machine.
function sessionKey(options, permissions) {
  return JSON.stringify([options.colorScheme === 'dark', options.reducedMotion === 'reduce', options.userAgent || '',
    permissions.some((p) => p.startsWith('clipboard'))]);
}

// The processes a process started, and theirs, by id.
function descendants(pid) {
  let children = [];
  try { children = execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' }).split(/\s+/).filter(Boolean).map(Number); } catch { /* none */ }
  return children.flatMap((child) => [...descendants(child), child]);
}

// The display's own pointer, put in the screen's far corner, away from every
// window. The driver's pointer is the page's alone; the display's, left in
// the middle of the screen, sat inside a browser window, so that every
// other window opening or closing over it sent the page a leave and an
// enter there: what the test hovered lost its hover. The display puts the pointer back in the middle whenever
// its last window closes, so this is done at every session's start.
let pointerWarned = false;
function pointerAside() {
  const size = spawnSync('xdotool', ['getdisplaygeometry'], { encoding: 'utf8', timeout: 30000 });
  const [width, height] = (size.stdout || '').trim().split(/\s+/).map(Number);
  const moved = width && height && spawnSync('xdotool', ['mousemove', String(width - 1), String(height - 1)], { timeout: 30000 }).status === 0;
  if (moved || pointerWarned) return;
  pointerWarned = true;
  process.stderr.write(`the display's pointer stays where it is (xdotool: ${size.stderr || size.error || 'failed'}): hovers may be lost when other windows open\n`);
}

// Where each session's windows stand on the display, so that no window of
// one session covers another's: the engine stops painting a view whose
// window is covered whole (it runs no animation frames, and clicks then wait
// for ever for the target to stand still). A session kept idle keeps its
// window, and its place.
const SLOT = { width: 1640, height: 1000, columns: 3, rows: 3 };
function slotOrigin(slot) {
  return { x: (slot % SLOT.columns) * SLOT.width, y: (Math.floor(slot / SLOT.columns) % SLOT.rows) * SLOT.height };
}

// This process's own X display, started with its first session: windows of
// other test files, on displays of their own, can then never cover this
// one's, nor take its hover or focus. The display dies with this process,
// however it ends: its keeper ends it when this process's end of the pipe
// closes.
let display = null;
function ownDisplay() {
  display ||= new Promise((resolve, reject) => {
    const keeper = spawn('sh', ['-c', `Xvfb -displayfd 3 -nolisten tcp -screen 0 ${SLOT.width * SLOT.columns}x${SLOT.height * SLOT.rows}x24 & x=$!; cat >/dev/null; kill $x`],
      { stdio: ['pipe', 'ignore', 'pipe', 'pipe'] });
    let number = '';
    let log = '';
    keeper.stderr.on('data', (d) => { log += d; });
    keeper.stdio[3].on('data', (d) => {
      number += d;
      if (!number.includes('\n')) return;
      process.env.DISPLAY = `:${number.trim()}`;
      resolve(process.env.DISPLAY);
    });
    keeper.once('exit', () => reject(new Error(`Xvfb did not start: ${log}`)));
    // Neither the keeper nor its pipes hold this process open.
    keeper.unref();
    for (const stream of keeper.stdio) stream?.unref?.();
  });
  return display;
}

// The line of the test that made a call, to name it in a failure.
function caller() {
  const lines = new Error().stack.split('\n').slice(1);
  return (lines.find((l) => !l.includes('/webkit.mjs') && !l.includes('node:')) || lines[0] || '').trim().replace(/^at /, '');
}

class Session {
  constructor(key) {
    this.key = key;
    this.queue = Promise.resolve();
    this.current = null;
    this.broken = null;
    this.slot = 0;
  }

  // A driver call, given up with the whole session if it has no answer by
  // the ceiling: the driver and its browser are ended, so that whatever else
  // waits on them fails at once.
  within(promise, what) {
    let timer;
    const ceiling = new Promise((resolve, reject) => {
      timer = setTimeout(() => {
        this.broken = `WebKitWebDriver gave no answer within ${COMMAND_CEILING_MS / 1000} s to a call from ${what}`;
        this.kill();
        reject(new Error(`${this.broken}; its session is ended\n${this.log.slice(-2000)}`));
      }, COMMAND_CEILING_MS);
    });
    return Promise.race([promise, ceiling]).finally(() => clearTimeout(timer));
  }

  kill() {
    if (!this.process || this.process.exitCode !== null) return;
    for (const pid of [...descendants(this.process.pid), this.process.pid]) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ }
    }
  }

  // The driver gives its browser an inspector port it found free and let go
  // of; two drivers starting together can be handed the same one. The
  // browser that cannot take it is then driven through the other's port, a
  // session that answers for another window or never: it is started again.
  async start() {
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.launch();
      } catch (error) {
        if (!this.clashed || attempt >= 3) throw error;
        await this.end();
        this.clashed = false;
      }
    }
  }

  async launch() {
    const [dark, reduce, userAgent, clipboard] = JSON.parse(this.key);
    const options = { colorScheme: dark ? 'dark' : 'light', reducedMotion: reduce ? 'reduce' : 'no-preference', userAgent };
    this.home = mkdtempSync(join(tmpdir(), 'quorvale-webkit-'));
    mkdirSync(join(this.home, 'config', 'gtk-3.0'), { recursive: true });
    writeFileSync(join(this.home, 'config', 'gtk-3.0', 'settings.ini'),
      `[Settings]\ngtk-enable-animations=${options.reducedMotion === 'reduce' ? 'false' : 'true'}\n`);
    await ownDisplay();
    const port = await freePort();
    this.process = spawn('WebKitWebDriver', [`--port=${port}`], {
      // With no GPU, Skia's GPU painting runs through the software GL and
      // costs several times the CPU of its CPU painting: on a busy machine a
      // view then paints no frame for seconds after each change.
      env: { ...process.env, XDG_CONFIG_HOME: join(this.home, 'config'), XDG_DATA_HOME: join(this.home, 'data'),
        XDG_CACHE_HOME: join(this.home, 'cache'), WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.log = '';
    let clash;
    const clashed = new Promise((resolve, reject) => { clash = reject; });
    clashed.catch(() => {});
    this.process.stderr.on('data', (d) => {
      this.log += d;
      if (!this.clashed && /Failed to start remote inspector server/.test(this.log)) {
        this.clashed = true;
        clash(new Error(`the browser's inspector port was taken\n${this.log}`));
      }
    });
    const args = ['--automation'];
    if (options.colorScheme === 'dark') args.push('--dark-mode');
    if (options.userAgent) args.push(`--user-agent=${options.userAgent}`);
    if (clipboard) args.push('--javascript-can-access-clipboard=true');
    const capabilities = { browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: BINARY, args } };
    const end = Date.now() + WAIT_CEILING_MS;
    for (;;) {
      try {
        this.driver = await this.within(Promise.race([clashed,
          new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build()]),
        `the start of a session (${caller()})`);
        break;
      } catch (error) {
        if (this.clashed || !/ECONNREFUSED/.test(String(error)) || Date.now() > end) throw new Error(`${error}\n${this.log}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    await this.within(Promise.race([clashed, this.driver.manage().setTimeouts({ script: WAIT_CEILING_MS, pageLoad: WAIT_CEILING_MS })]),
      'the start of a session');
    this.current = await this.within(Promise.race([clashed, this.driver.getWindowHandle()]), 'the start of a session');
    pointerAside();
    return this.current;
  }

  // Every call of every page of a session, one after the other, in its window.
  run(handle, fn) {
    const what = caller();
    const next = this.queue.then(() => {
      if (this.broken) throw new Error(this.broken);
      return this.within((async () => {
        if (handle && handle !== this.current) {
          await this.driver.switchTo().window(handle);
          this.current = handle;
        }
        return fn(this.driver);
      })(), what);
    });
    this.queue = next.catch(() => {});
    return next;
  }

  // Back to one blank window, for the next context.
  async reset() {
    await this.run(null, async (driver) => {
      const handles = await driver.getAllWindowHandles();
      for (const handle of handles.slice(1)) {
        await driver.switchTo().window(handle);
        await driver.close();
      }
      await driver.switchTo().window(handles[0]);
      this.current = handles[0];
      await driver.get('about:blank');
      // The driver's pointer outlives the document: left where the last test
      // hovered, the next test's move to that same point would move nothing,
      // and the new document would never see the hover. A new page's pointer
      // starts in its corner, as the page's Mouse says.
      await driver.actions({ async: true }).move({ x: 0, y: 0, origin: Origin.VIEWPORT, duration: 0 }).perform();
    });
  }

  async close() {
    if (!this.broken) try { await this.within(this.driver?.quit(), 'the end of a session'); } catch { /* gone already */ }
    await this.end();
  }

  // Its processes ended and its home removed.
  async end() {
    this.kill();
    await new Promise((resolve) => { if (!this.process || this.process.exitCode !== null) resolve(); else this.process.once('exit', resolve); });
    try { rmSync(this.home, { recursive: true, force: true, maxRetries: 3 }); } catch { /* a child process still writes there */ }
  }
}

class Clock {
  constructor(context) {
    this.context = context;
    this.state = null;
  }

  all(script) { return Promise.all(this.context.pages.filter((p) => !p.closed).map((p) => p.exec(script))); }

  async install({ time = 0 } = {}) {
    this.state = { now: Number(time), paused: false };
    await this.all(`h.installClock(${JSON.stringify(this.state)});`);
  }

  // The driver times an async script with the page's own setTimeout, which
  // the fake clock holds: one script moving the clock past the script
  // timeout would fire it. Far moves go in steps, each a script of its own.
  async pauseAt(time) {
    const at = Number(time);
    this.state = { ...(this.state || { now: at }), paused: true };
    await this.all('h.pauseClock();');
    while ((await this.all(`const step = Math.min(${at} - h.clock.now, ${CLOCK_STEP_MS});
      if (step > 0) await h.clock.tickAsync(step);
      return h.clock.now < ${at};`)).some(Boolean));
    this.state.now = at;
  }

  async resume() {
    this.state.paused = false;
    await this.all('h.resumeClock();');
  }

  async runFor(ms) {
    for (let left = Number(ms); left > 0; left -= CLOCK_STEP_MS) await this.all(`await h.clock.tickAsync(${Math.min(left, CLOCK_STEP_MS)});`);
    this.state.now += Number(ms);
  }

  async fastForward(ms) {
    for (let left = Number(ms); left > 0; left -= CLOCK_STEP_MS) await this.all(`h.clock.tick(${Math.min(left, CLOCK_STEP_MS)});`);
    this.state.now += Number(ms);
  }

  async setFixedTime(time) {
    this.state = { now: Number(time), fixed: true };
    await this.all(`if (h.clock) h.clock.uninstall(); h.clock = null; h.installClock(${JSON.stringify(this.state)});`);
  }

  async setSystemTime(time) {
    await this.all(`h.clock.setSystemTime(${Number(time)});`);
    this.state.now = Number(time);
  }

  // The start-up line for a page loaded now.
  prelude() { return this.state ? `window.__harness.installClock(${JSON.stringify(this.state)});` : ''; }
}

class Mouse {
  constructor(page) { this.page = page; this.x = 0; this.y = 0; }

  act(build) { return this.page.run((driver) => { const actions = driver.actions({ async: true }); build(actions); return actions.perform(); }); }

  async move(x, y, { steps = 1 } = {}) {
    const fromX = this.x;
    const fromY = this.y;
    await this.act((a) => {
      for (let i = 1; i <= steps; i++) {
        a.move({ x: Math.round(fromX + ((x - fromX) * i) / steps), y: Math.round(fromY + ((y - fromY) * i) / steps), origin: Origin.VIEWPORT, duration: 0 });
      }
    });
    this.x = x;
    this.y = y;
  }

  async down({ button = 'left' } = {}) {
    if (button !== 'left') return this.page.otherButton('down', this.x, this.y, button);
    await this.act((a) => a.press(BUTTONS[button]));
    // Pressed away from the last series' start, it begins one (see clicks).
    const { session } = this.page.ctx;
    if (beginsSeries(session, this)) session.series = { x: this.x, y: this.y };
  }

  up({ button = 'left' } = {}) {
    if (button !== 'left') return this.page.otherButton('up', this.x, this.y, button);
    return this.act((a) => a.release(BUTTONS[button]));
  }

  async click(x, y, { button = 'left', clickCount = 1 } = {}) {
    if (button !== 'left') {
      await this.move(x, y);
      await this.page.otherButton('down', x, y, button);
      await this.page.otherButton('up', x, y, button);
      return;
    }
    const at = await this.page.clicks(clickCount, { x: Math.round(x), y: Math.round(y) }, (p) => this.act((a) => {
      a.move({ x: p.x, y: p.y, origin: Origin.VIEWPORT, duration: 0 });
      for (let i = 0; i < clickCount; i++) a.press(BUTTONS[button]).release(BUTTONS[button]);
    }));
    this.x = at.x;
    this.y = at.y;
  }

  dblclick(x, y, options = {}) { return this.click(x, y, { ...options, clickCount: 2 }); }

  // A wheel turn over the pointer: WebKitWebDriver has no wheel input, so the
  // page gets the event the engine would send, and the scroll it would do.
  wheel(deltaX, deltaY) {
    return this.page.exec(`
      const el = document.elementFromPoint(${this.x}, ${this.y}) || document.documentElement;
      const event = new WheelEvent('wheel', { deltaX: ${deltaX}, deltaY: ${deltaY}, deltaMode: 0, clientX: ${this.x}, clientY: ${this.y}, bubbles: true, cancelable: true, composed: true });
      if (!el.dispatchEvent(event)) return;
      for (let node = el; node; node = node.parentElement) {
        const style = getComputedStyle(node);
        const y = ${deltaY} && node.scrollHeight > node.clientHeight && /(auto|scroll)/.test(style.overflowY);
        const x = ${deltaX} && node.scrollWidth > node.clientWidth && /(auto|scroll)/.test(style.overflowX);
        if (x || y) { node.scrollBy(${deltaX}, ${deltaY}); return; }
      }
      document.scrollingElement.scrollBy(${deltaX}, ${deltaY});
    `);
  }
}

class Keyboard {
  constructor(page) { this.page = page; }

  press(combo) {
    const keys = combo.split(/\+(?!$)/).map(keyOf);
    return this.page.run((driver) => {
      const actions = driver.actions({ async: true });
      for (const key of keys) actions.keyDown(key);
      for (const key of [...keys].reverse()) actions.keyUp(key);
      return actions.perform();
    });
  }

  type(text) { return this.page.run((driver) => driver.actions({ async: true }).sendKeys(text).perform()); }

  // Text as an input method gives it: one insertion, no key events.
  async insertText(text) {
    const done = await this.page.exec('return document.execCommand("insertText", false, arguments[0]);', [text]);
    if (!done) throw new Error('insertText: nothing focused takes text');
  }

  down(key) { return this.page.run((driver) => driver.actions({ async: true }).keyDown(keyOf(key)).perform()); }

  up(key) { return this.page.run((driver) => driver.actions({ async: true }).keyUp(keyOf(key)).perform()); }
}

class ElementHandle {
  constructor(page, n) { this.page = page; this.n = n; }

  boundingBox() {
    return this.page.exec(`const el = $handle(${this.n}); if (!el || !el.isConnected) return null;
      const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`);
  }

  evaluate(fn, arg) { return this.page.exec(`return (${fn})($handle(${this.n}), arguments[0]);`, [arg]); }

  click(options) { return this.page.clickAt(`[$handle(${this.n})]`, options); }

  textContent() { return this.evaluate((el) => el.textContent); }

  getAttribute(name) { return this.evaluate((el, name) => el.getAttribute(name), name); }
}

class Locator {
  constructor(page, selector) { this.page = page; this.selector = selector; }

  count() { return this.page.exec('return $resolve(arguments[0]).length;', [this.selector]); }

  first() { return new Locator(this.page, `${this.selector} >> nth=0`); }

  last() { return new Locator(this.page, `${this.selector} >> nth=-1`); }

  nth(i) { return new Locator(this.page, `${this.selector} >> nth=${i}`); }

  locator(selector) { return new Locator(this.page, `${this.selector} >> ${selector}`); }

  async boundingBox() {
    await this.page.waitForSelector(this.selector, { state: 'attached' });
    return this.page.exec(`const el = $resolve(arguments[0])[0]; const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };`, [this.selector]);
  }

  click(options) { return this.page.click(this.selector, options); }

  textContent() { return this.page.textContent(this.selector); }

  getAttribute(name) { return this.page.getAttribute(this.selector, name); }

  isVisible() { return this.page.isVisible(this.selector); }

  evaluate(fn, arg) { return this.page.$eval(this.selector, fn, arg); }

  evaluateAll(fn, arg) { return this.page.$$eval(this.selector, fn, arg); }

  waitFor(options) { return this.page.waitForSelector(this.selector, options); }
}

class Page {
  constructor(context, handle) {
    this.ctx = context;
    this.handle = handle;
    this.listeners = { pageerror: [], console: [], crash: [] };
    this.lastUrl = 'about:blank';
    this.closed = false;
    this.viewport = null;
    this.mouse = new Mouse(this);
    this.keyboard = new Keyboard(this);
    this.clock = context.clock;
  }

  context() { return this.ctx; }

  url() { return this.lastUrl; }

  on(event, fn) { (this.listeners[event] ||= []).push(fn); return this; }

  off(event, fn) { this.listeners[event] = (this.listeners[event] || []).filter((f) => f !== fn); return this; }

  run(fn) { return this.ctx.session.run(this.handle, fn); }

  // Runs an async body in the page with `arguments[0..]` as given.
  async exec(body, args = []) {
    const text = await this.run((driver) => driver.executeAsyncScript(wrapScript(body), ...args.map(mark))).catch((error) => {
      // A call that starts a navigation loses its page: it answers nothing.
      if (/JavaScript execution context|navigat|unload/i.test(String(error))) return '{"undef":true}';
      throw error;
    });
    const answer = revive(JSON.parse(text));
    if (answer.url) this.lastUrl = answer.url;
    for (const e of answer.errors || []) {
      // Which call of which test was in flight.
      const error = new Error(/ResizeObserver loop/.test(e.message) ? `${e.message} [seen by the call from ${caller()}]` : e.message);
      error.stack = e.stack || `Error: ${e.message}`;
      for (const fn of this.listeners.pageerror) fn(error);
    }
    for (const line of answer.console || []) {
      for (const fn of this.listeners.console) fn({ type: () => line.type, text: () => line.text });
    }
    if ('error' in answer) {
      const error = new Error(`page.evaluate: ${answer.name || 'Error'}: ${answer.error}`);
      throw error;
    }
    return answer.undef ? undefined : answer.value;
  }

  evaluate(fn, arg) {
    if (typeof fn === 'function') return this.exec(`return (${fn})(arguments[0]);`, [arg === undefined ? null : arg]);
    return this.exec(`return (${fn});`);
  }

  // Polls `test` (a body answering a value) in the page until it is truthy;
  // the page keeps the real timers for this, whatever clock it runs on.
  async poll(test, args, { timeout = WAIT_CEILING_MS, what = test } = {}) {
    const end = Date.now() + (timeout || WAIT_CEILING_MS);
    for (;;) {
      const value = await this.exec(`
        const slice = h.realNow() + 5000;
        const check = async () => { ${test} };
        for (;;) {
          const value = await check();
          if (value || h.realNow() > slice) return value;
          await new Promise((r) => h.realSetTimeout(r, 16));
        }`, args);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    }
  }

  async waitForFunction(fn, arg, options = {}) {
    const body = typeof fn === 'function' ? `return (${fn})(arguments[0]);` : `return (${fn});`;
    const value = await this.poll(body, [arg === undefined ? null : arg], { ...options, what: String(fn).slice(0, 200) });
    return { jsonValue: async () => value, dispose: async () => {} };
  }

  async waitForSelector(selector, { state = 'visible', timeout } = {}) {
    await this.poll(`const el = $resolve(arguments[0])[0];
      const state = arguments[1];
      if (state === 'attached') return !!el;
      if (state === 'detached') return !el;
      if (state === 'hidden') return !el || !$visible(el);
      return $visible(el);`, [selector, state], { timeout, what: `${selector} (${state})` });
    if (state === 'detached' || state === 'hidden') return null;
    return this.$(selector);
  }

  waitForTimeout(ms) { return new Promise((r) => setTimeout(r, ms)); }

  async waitForLoadState() { await this.poll("return document.readyState === 'complete';", []); }

  async $(selector) {
    const n = await this.exec(`const el = $resolve(arguments[0])[0]; if (!el) return null;
      h.handles.push(el); return h.handles.length - 1;`, [selector]);
    return n === null ? null : new ElementHandle(this, n);
  }

  async $eval(selector, fn, arg) {
    return this.exec(`const el = $resolve(arguments[0])[0];
      if (!el) throw new Error('failed to find element matching selector "' + arguments[0] + '"');
      return (${fn})(el, arguments[1]);`, [selector, arg === undefined ? null : arg]);
  }

  $$eval(selector, fn, arg) {
    return this.exec(`return (${fn})($resolve(arguments[0]), arguments[1]);`, [selector, arg === undefined ? null : arg]);
  }

  locator(selector) { return new Locator(this, selector); }

  async addStyleTag({ content }) {
    await this.exec(`const style = document.createElement('style');
      style.textContent = arguments[0];
      document.head.append(style);`, [content]);
  }

  async textContent(selector) {
    await this.waitForSelector(selector, { state: 'attached' });
    return this.$eval(selector, (el) => el.textContent);
  }

  async getAttribute(selector, name) {
    await this.waitForSelector(selector, { state: 'attached' });
    return this.$eval(selector, (el, name) => el.getAttribute(name), name);
  }

  async inputValue(selector) {
    await this.waitForSelector(selector, { state: 'attached' });
    return this.$eval(selector, (el) => el.value);
  }

  isVisible(selector) { return this.exec('return $visible($resolve(arguments[0])[0]);', [selector]); }

  async isHidden(selector) { return !(await this.isVisible(selector)); }

  async isDisabled(selector) {
    await this.waitForSelector(selector, { state: 'attached' });
    return this.$eval(selector, (el) => el.matches(':disabled') || !!el.closest('[aria-disabled="true"]'));
  }

  async isEnabled(selector) { return !(await this.isDisabled(selector)); }

  async focus(selector) {
    await this.waitForSelector(selector, { state: 'attached' });
    await this.$eval(selector, (el) => el.focus());
  }

  async fill(selector, value) {
    await this.waitForSelector(selector);
    await this.$eval(selector, (el, value) => {
      el.focus();
      if (el.isContentEditable) el.textContent = value;
      else el.value = value;
      el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: value }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, value);
  }

  async press(selector, key) {
    await this.focus(selector);
    await this.keyboard.press(key);
  }

  // Where a click on the element lands once it can take one: attached,
  // visible, enabled, in view, still, and the top element at that point.
  async clickPoint(target, { force = false, position } = {}) {
    const end = Date.now() + WAIT_CEILING_MS;
    for (;;) {
      const at = await this.stillPoint(target, { force, position });
      if (!at.starved) return at;
      if (Date.now() > end) throw new Error(`timed out waiting for ${target} to take a click: the view paints no frames`);
      await this.wake();
    }
  }

  stillPoint(target, { force, position }) {
    return this.poll(`
      const el = ${target}[0];
      if (!el || !el.isConnected) return null;
      if (!arguments[0] && (!$visible(el) || el.matches(':disabled'))) return null;
      const vw = innerWidth, vh = innerHeight;
      // Still over two frames, as a reader would see it (a transition moves
      // it only from one frame to the next), before it is scrolled to: a
      // slide on its way in is not to be scrolled into view by its clipping box.
      const r = el.getBoundingClientRect();
      // With no frames the view's transitions stand still too: stillness
      // then says nothing, and the view is woken to measure again.
      if (!await h.frames(2) && !arguments[0]) return { starved: true };
      const again = el.getBoundingClientRect();
      if (!arguments[0] && (again.x !== r.x || again.y !== r.y || again.width !== r.width)) return null;
      if (again.bottom <= 0 || again.right <= 0 || again.top >= vh || again.left >= vw || again.top < 0 || again.bottom > vh) {
        if (el.scrollIntoViewIfNeeded) el.scrollIntoViewIfNeeded(true); else el.scrollIntoView({ block: 'center' });
        // Scrolled: measured again on the next round, still where it came to.
        const scrolled = el.getBoundingClientRect();
        if (scrolled.x !== again.x || scrolled.y !== again.y) return null;
      }
      const pos = arguments[1];
      const x = Math.round(again.left + (pos ? pos.x : again.width / 2));
      const y = Math.round(again.top + (pos ? pos.y : again.height / 2));
      if (!arguments[0]) {
        const hit = document.elementFromPoint(x, y);
        if (!hit || !(el === hit || el.contains(hit) || (el.tagName === 'LABEL' && el.control === hit))) return null;
      }
      return { x: Math.min(Math.max(x, 0), vw - 1), y: Math.min(Math.max(y, 0), vh - 1) };`,
    [force, position ?? null], { what: `${target} to take a click` });
  }

  async clickAt(target, { button = 'left', clickCount = 1, modifiers = [], force, position } = {}) {
    const at = await this.clickPoint(target, { force, position });
    if (button !== 'left') {
      await this.mouse.move(at.x, at.y);
      await this.otherButton('down', at.x, at.y, button, modifiers);
      await this.otherButton('up', at.x, at.y, button, modifiers);
      return;
    }
    const keys = modifiers.map(keyOf);
    const pressed = await this.clicks(clickCount, at, (p) => this.run((driver) => {
      const a = driver.actions({ async: true });
      for (const key of keys) a.keyDown(key);
      a.move({ x: p.x, y: p.y, origin: Origin.VIEWPORT, duration: 0 });
      for (let i = 0; i < clickCount; i++) a.press(BUTTONS[button]).release(BUTTONS[button]);
      for (const key of [...keys].reverse()) a.keyUp(key);
      return a.perform();
    }));
    this.mouse.x = pressed.x;
    this.mouse.y = pressed.y;
  }

  otherButton(phase, x, y, button, modifiers = []) {
    return this.exec(`(${OTHER_BUTTON})(...arguments);`, [phase, Math.round(x), Math.round(y), button, modifiers]);
  }

  // Performs a click, or a double click until the page has seen one, and
  // answers where it pressed. The engine counts a press as the next of a
  // series (a double, a triple click) when it comes within the double-click
  // time and 2px of the press that began the series; on a busy machine the
  // time between two presses is anything. So every click here begins a
  // series of its own: it presses 3px off when it would land within 2px of
  // that start. A double click whose second press came too late is pressed
  // again, off the first, so that it cannot become a triple click.
  async clicks(count, at, perform) {
    const { session } = this.ctx;
    const press = async () => {
      const p = [[0, 0], [3, 0], [-3, 0], [0, 3], [0, -3]].map(([dx, dy]) => ({ x: at.x + dx, y: at.y + dy })).find((p) => beginsSeries(session, p));
      await perform(p);
      session.series = p;
      return p;
    };
    if (count !== 2) return press();
    const before = await this.exec('return h.doubles;');
    for (let i = 0; i < DOUBLE_TRIES; i++) {
      const p = await press();
      if (await this.exec('return h.doubles;') > before) return p;
    }
    throw new Error(`the page saw no double click in ${DOUBLE_TRIES} tries (${caller()})`);
  }

  click(selector, options) { return this.clickAt(`$resolve(${JSON.stringify(selector)})`, options); }

  dblclick(selector, options) { return this.click(selector, { ...options, clickCount: 2 }); }

  async hover(selector, options) {
    const at = await this.clickPoint(`$resolve(${JSON.stringify(selector)})`, options);
    await this.mouse.move(at.x, at.y);
  }

  async goto(url) {
    const target = this.ctx.localUrl(url);
    await this.navigate((driver) => driver.get(target));
  }

  reload() { return this.navigate((driver) => driver.navigate().refresh()); }

  // The driver answers a navigation before the new document's load ends
  // (seen with it still "interactive", its module scripts not run yet): the
  // errors and console lines of those scripts then came with a later call
  // only, after the test had looked. So the call returns once the new
  // document (the one left is marked) has answered with its load done.
  async navigate(go) {
    await this.exec('window.__left = true;');
    await this.run(go);
    await this.wake();
    const end = Date.now() + WAIT_CEILING_MS;
    while (!await this.exec("return !window.__left && document.readyState === 'complete';")) {
      if (Date.now() > end) throw new Error(`timed out waiting for the load of the next document (${caller()})`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  // A MiniBrowser view resized or loaded under automation runs no rendering
  // updates (no animation frames, no resize observers) until it is painted
  // once; a screenshot paints it.
  wake() { return this.run((driver) => driver.takeScreenshot()); }

  async setViewportSize({ width, height }) {
    this.viewport = { width, height };
    await this.run(async (driver) => {
      const window = driver.manage().window();
      const [innerW, innerH, outerW, outerH] = await driver.executeScript('return [innerWidth, innerHeight, outerWidth, outerHeight]');
      // A window not yet laid out (a busy machine) may answer a zero inner
      // or outer size: the frame around the view is then taken as none.
      const frame = (outer, inner) => (outer > inner && inner > 0 ? outer - inner : 0);
      await window.setRect({ ...slotOrigin(this.ctx.session.slot), width: width + frame(outerW, innerW), height: height + frame(outerH, innerH) });
      // The toolbar's height is known only once the window has it.
      for (let i = 0; i < 3; i++) {
        const [w, h] = await driver.wait(async () => {
          const size = await driver.executeScript('return [innerWidth, innerHeight]');
          return size[0] > 0 && size[1] > 0 && size;
        }, 60000, 'the window never got a size');
        if (w === width && h === height) break;
        const rect = await window.getRect();
        const next = { width: rect.width + width - w, height: rect.height + height - h };
        if (next.width > 0 && next.height > 0) await window.setRect(next);
      }
    });
    await this.wake();
  }

  viewportSize() { return this.viewport; }

  async screenshot({ path } = {}) {
    const png = Buffer.from(await this.run((driver) => driver.takeScreenshot()), 'base64');
    if (path) writeFileSync(path, png);
    return png;
  }

  async emulateMedia() {
    throw new Error('WebKitGTK has no media emulation: list the test as one engine only');
  }

  async route(pattern, handler) { this.ctx.route(pattern, handler); }

  async unroute(pattern) { this.ctx.unroute(pattern); }

  async bringToFront() {}

  isClosed() { return this.closed; }

  async close() {
    if (this.closed) return;
    this.closed = true;
    const open = this.ctx.pages.filter((p) => !p.closed);
    if (open.length) await this.run((driver) => driver.close()).catch(() => {});
  }
}

// Globs as Playwright reads them: ** any path, * any name.
function globToRegExp(glob) {
  const source = glob.replace(/[.+^${}()|[\]\\?]/g, '\\$&').replace(/\*\*/g, '\u0000').replace(/\*/g, '[^/]*').replace(/\u0000/g, '.*');
  return new RegExp(`^${source}$`);
}

// A start-up script that throws is a page error, as in Playwright, and the
// scripts after it still run.
function isolated(script) {
  return `try {\n${script}\n} catch (error) { window.__harness.errors.push({ message: String(error && error.message || error), stack: error && error.stack || '' }); }`;
}

class Context {
  constructor(browser, options) {
    this.browser = browser;
    this.options = options;
    this.scripts = [];
    this.permissions = [];
    this.routes = [];
    this.pages = [];
    this.clock = new Clock(this);
    this.session = null;
  }

  // Served from a port no earlier context of this browser had: sessions are
  // kept for later contexts, and a port that came round again would be an
  // origin with an earlier context's storage (and its mark of storage seeded).
  async serve() {
    const taken = [];
    for (;;) {
      this.served = await this.browser.startServer({
        policy: this.browser.policy,
        headScript: () => [PRELUDE, ...[this.clock.prelude(), ...this.scripts].map(isolated)].join('\n;\n'),
        intercept: (request, response) => this.intercept(request, response),
      });
      if (!this.browser.origins.has(this.served.url)) break;
      // Held open until a new one is found, so that it is not handed out again.
      taken.push(this.served.server);
    }
    this.browser.origins.add(this.served.url);
    this.url = this.served.url;
    await Promise.all(taken.map((server) => new Promise((resolve) => server.close(resolve))));
  }

  localUrl(url) {
    return url.startsWith(this.browser.baseUrl) ? this.url + url.slice(this.browser.baseUrl.length) : url;
  }

  route(pattern, handler) { this.routes.unshift({ test: typeof pattern === 'string' ? globToRegExp(pattern) : pattern, handler }); }

  unroute(pattern) { this.routes = this.routes.filter((r) => String(r.test) !== String(globToRegExp(pattern))); }

  // A routed request is answered here, as the route's handler says.
  async intercept(request, response) {
    const url = new URL(request.url, this.url).href;
    const route = this.routes.find((r) => r.test.test(url));
    if (!route) return false;
    let handled = false;
    await route.handler({
      request: () => ({ url: () => url, method: () => request.method }),
      abort: async () => { handled = true; response.destroy(); },
      fulfill: async ({ status = 200, contentType = 'text/plain', body = '' }) => {
        handled = true;
        response.writeHead(status, { 'content-type': contentType }).end(body);
      },
      continue: async () => {},
      fallback: async () => {},
    });
    return handled;
  }

  async addInitScript(script, arg) {
    if (typeof script === 'function') this.scripts.push(`(${script})(${JSON.stringify(arg)});`);
    else if (script && script.path) this.scripts.push(readFileSync(script.path, 'utf8'));
    else if (script && script.content) this.scripts.push(script.content);
    else this.scripts.push(String(script));
  }

  async grantPermissions(permissions) { this.permissions.push(...permissions); }

  setDefaultTimeout() {}

  on() { return this; }

  async newPage() {
    let handle;
    if (!this.session) {
      const key = sessionKey(this.options, this.permissions);
      const kept = this.browser.idle.findIndex((s) => s.key === key);
      if (kept >= 0) {
        [this.session] = this.browser.idle.splice(kept, 1);
        handle = this.session.current;
      } else {
        const taken = new Set([...this.browser.sessions].map((s) => s.slot));
        this.session = new Session(key);
        while (taken.has(this.session.slot)) this.session.slot += 1;
        this.browser.sessions.add(this.session);
        handle = await this.session.start();
      }
    } else {
      handle = await this.session.run(null, async (driver) => {
        const opened = await driver.switchTo().newWindow('window');
        return opened ? await driver.getWindowHandle() : null;
      });
      this.session.current = handle;
    }
    const page = new Page(this, handle);
    this.pages.push(page);
    await page.setViewportSize(this.options.viewport || { width: 1280, height: 720 });
    return page;
  }

  async close() {
    for (const page of this.pages) page.closed = true;
    if (this.session) {
      const { session } = this;
      this.session = null;
      try {
        await session.reset();
        this.browser.idle.push(session);
      } catch {
        this.browser.sessions.delete(session);
        await session.close();
      }
    }
    this.served.server.closeAllConnections?.();
    await new Promise((resolve) => this.served.server.close(resolve));
  }
}

// A browser: contexts, each its own session, server and origin.
//   startServer: the harness's server, given a head script and an interceptor
//   baseUrl: the address the tests know, mapped to each context's own
export function launchWebKit({ startServer, baseUrl, policy }) {
  const contexts = new Set();
  return {
    startServer,
    baseUrl,
    policy,
    sessions: new Set(),
    idle: [],
    // The addresses its contexts have been served from.
    origins: new Set(),
    contexts: () => [...contexts],
    async newContext(options = {}) {
      const context = new Context(this, options);
      await context.serve();
      contexts.add(context);
      const close = context.close.bind(context);
      context.close = async () => { contexts.delete(context); await close(); };
      return context;
    },
    async close() {
      await Promise.all([...contexts].map((c) => c.close()));
      await Promise.all([...this.sessions].map((s) => s.close()));
    },
  };
}
