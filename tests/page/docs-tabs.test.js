import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, calls, emit } from './harness.mjs';
import { openMain, file, tabs, answer, docsCall, toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

test('pending files open as tabs, reuse the tab of the same path and toast the errors in one line', async () => {
  const { page, errors } = await openMain(env, {
    answers: {
      take_pending_files: {
        files: [file('/d/a.md', '# A\n\nfirst'), file('/d/b.md', '# B')],
        errors: ['/d/c.png: Expected .md, .markdown or .txt', '/d/big.md: File exceeds 32 MiB'],
      },
    },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  assert.deepEqual(await tabs(page), ['a.md', 'b.md*']);
  assert.equal(await toastText(page),
    'Could not read file: /d/c.png: Expected .md, .markdown or .txt; /d/big.md: File exceeds 32 MiB');
  assert.match(await page.textContent('#prose'), /^B/);

  // Same path again: the tab is reused with the new text; another letter case is another file here.
  await answer(page, 'take_pending_files', { files: [file('/d/a.md', '# A again'), file('/d/A.md', '# Upper')], errors: [] });
  await emit(page, 'quorvale://pending');
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 3);
  assert.deepEqual(await tabs(page), ['a.md', 'b.md', 'A.md*']);
  await page.click('#tabBar .tab >> nth=0 >> .tab-name');
  assert.match(await page.textContent('#prose'), /A again/);
  assert.equal(await toastText(page), 'Switched to the open document');

  // A failed command shows the bare message; an empty batch changes nothing.
  await answer(page, 'take_pending_files', { error: 'boom' });
  await emit(page, 'quorvale://pending');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Could not read file');
  await answer(page, 'take_pending_files', { files: [], errors: [] });
  const before = (await calls(page, 'take_pending_files')).length;
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.waitForFunction((n) => window.__standIn.calls.filter((c) => c.command === 'take_pending_files').length > n, before);
  assert.deepEqual(await tabs(page), ['a.md*', 'b.md', 'A.md']);
  assert.ok((await calls(page, 'take_pending_files')).length >= 4);
  assert.deepEqual(errors, []);
});

test('a document handed over by a floating reader opens unless it carries no text', async () => {
  const { page } = await openMain(env);
  await emit(page, 'quorvale://show-doc', { name: 'x.md', path: '/d/x.md' });
  await emit(page, 'quorvale://show-doc', { name: 'y.md', content: '# Y', path: '/d/y.md' });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 1);
  assert.deepEqual(await tabs(page), ['y.md*']);
  assert.equal(await toastText(page), '');
  // One a full reader refused comes back as a tab and says why.
  await emit(page, 'quorvale://show-doc', { name: 'z.md', content: '# Z', path: '/d/z.md', full: true });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  assert.equal(await toastText(page), 'Floating windows are full: up to 3 windows, 5 layers each');
});

test('reuse rules of upsertDoc', async () => {
  const { page } = await openMain(env);
  const ids = await page.evaluate(async () => {
    const m = await import('/docs/docs.js');
    return [
      m.upsertDoc('n.md', 'same', null, ''),
      m.upsertDoc('n.md', 'same', null, ''), // equal name and text: reused
      m.upsertDoc('n.md', 'other', null, ''), // other text: new
      m.upsertDoc('', '', null, ''),
      m.upsertDoc('untitled.md', '', null, ''), // empty name counts as untitled.md
      m.upsertDoc('n.md', 'same', null, '', { ephemeral: true }), // pasted: never reused
      m.upsertDoc('n.md', 'same', null, '', { ephemeral: true }),
      m.upsertDoc('n.md', 'same', 'doc-fixed', ''), // a preferred id turns reuse off
      m.upsertDoc('p.md', 'one', null, '/x/p.md'),
      m.upsertDoc('q.md', 'two', null, '/y/p.md'), // same name elsewhere: new
      m.upsertDoc('z.md', 'three', null, '/x/p.md'), // same path: reused, name kept
    ];
  });
  assert.equal(ids[0], ids[1]);
  assert.notEqual(ids[2], ids[0]);
  assert.equal(ids[3], ids[4]);
  assert.notEqual(ids[5], ids[6]);
  assert.notEqual(ids[5], ids[0]);
  assert.equal(ids[7], 'doc-fixed');
  assert.notEqual(ids[8], ids[9]);
  assert.equal(ids[8], ids[10]);
  assert.match(ids[0], /^doc-1-[0-9a-z]+$/);
  const entry = await page.evaluate((id) => import('/docs/state.js').then((m) => ({ ...m.docs.get(id) })), ids[8]);
  assert.equal(entry.name, 'p.md');
  assert.equal(entry.content, 'three');
  assert.equal(entry.reopened, true);
});

async function openTabs(page, names) {
  return page.evaluate(async (names) => {
    const m = await import('/docs/docs.js');
    const ids = names.map((n) => m.upsertDoc(`${n}.md`, `# ${n}`, null, ''));
    m.activateDoc(ids[0]);
    return Object.fromEntries(names.map((n, i) => [n, ids[i]]));
  }, names);
}

test('closing tabs: which one becomes active', async () => {
  const { page } = await openMain(env);
  const id = await openTabs(page, ['A', 'B', 'C', 'D']);
  await docsCall(page, 'activateDoc', id.C);
  await docsCall(page, 'closeDoc', id.C); // the active one: the first tab takes over
  assert.deepEqual(await tabs(page), ['A.md*', 'B.md', 'D.md']);
  await docsCall(page, 'closeDoc', id.B); // another one: the active stays
  assert.deepEqual(await tabs(page), ['A.md*', 'D.md']);

  const more = await openTabs(page, ['E', 'F', 'G']);
  await docsCall(page, 'activateDoc', id.D);
  await docsCall(page, 'closeDocs', [id.D, more.E]); // next to the right of the active
  assert.deepEqual(await tabs(page), ['A.md', 'F.md*', 'G.md']);
  await docsCall(page, 'closeDocs', [id.A, more.G, 'nope'], more.F); // active kept
  assert.deepEqual(await tabs(page), ['F.md*']);
  const last = await openTabs(page, ['H', 'I']);
  await docsCall(page, 'activateDoc', last.I);
  await docsCall(page, 'closeDocs', [last.I]); // nothing to the right: nearest to the left
  assert.deepEqual(await tabs(page), ['F.md', 'H.md*']);
  await docsCall(page, 'closeDocs', [last.H], more.F);
  assert.deepEqual(await tabs(page), ['F.md*']);

  await docsCall(page, 'closeDoc', more.F);
  assert.equal(await page.evaluate(() => import('/docs/state.js').then((m) => m.activeDocId)), null);
  assert.equal(await page.$eval('#tabBar', (el) => el.classList.contains('is-empty') && getComputedStyle(el).display), 'none');
  assert.equal(await page.$eval('#emptyState', (el) => el.hidden), false);
  assert.equal(await page.$eval('#prose', (el) => el.classList.contains('hidden')), true);
});

test('tab clicks, buttons and keys', async () => {
  const { page } = await openMain(env);
  const id = await openTabs(page, ['A', 'B', 'C']);
  await page.click('#tabBar .tab >> nth=1 >> .tab-name');
  assert.deepEqual(await tabs(page), ['A.md', 'B.md*', 'C.md']);
  assert.deepEqual(await page.$$eval('#tabBar .tab', (els) => els.map((el) => [el.getAttribute('aria-selected'), el.tabIndex])),
    [['false', -1], ['true', 0], ['false', -1]]);
  assert.equal(await page.getAttribute('#tabBar .tab >> nth=0 >> .tab-close', 'title'), 'Close tab (Ctrl+W)');
  assert.equal(await page.getAttribute('#tabBar .tab >> nth=0 >> .tab-name', 'title'), 'A.md\nDouble-click or F2 to rename');

  await page.click('#tabBar .tab >> nth=0 >> .tab-close'); // close button does not also activate
  assert.deepEqual(await tabs(page), ['B.md*', 'C.md']);
  await page.click('#tabBar .tab >> nth=1 >> .tab-name', { button: 'middle' });
  assert.deepEqual(await tabs(page), ['B.md*']);

  const later = await openTabs(page, ['D', 'E']);
  await page.click('#prose');
  assert.deepEqual(await tabs(page), ['B.md', 'D.md*', 'E.md']);
  await page.keyboard.press('Control+Tab');
  assert.deepEqual(await tabs(page), ['B.md', 'D.md', 'E.md*']);
  await page.keyboard.press('Control+Tab'); // wraps to the first
  assert.deepEqual(await tabs(page), ['B.md*', 'D.md', 'E.md']);
  await page.keyboard.press('Control+Shift+Tab'); // wraps to the last
  assert.deepEqual(await tabs(page), ['B.md', 'D.md', 'E.md*']);
  await page.keyboard.press('Control+w');
  assert.deepEqual(await tabs(page), ['B.md*', 'D.md']);
  await page.keyboard.press('Control+Shift+W');
  assert.deepEqual(await tabs(page), ['D.md*']);
  await page.keyboard.press('Control+Tab'); // one tab: nothing
  assert.deepEqual(await tabs(page), ['D.md*']);

  // Keys on a focused tab.
  await openTabs(page, ['F']);
  await page.focus('#tabBar .tab.active');
  await page.keyboard.press('Delete');
  assert.deepEqual(await tabs(page), ['D.md*']);
  assert.deepEqual(await page.evaluate(() => import('/docs/state.js').then((s) => [...s.docs.keys()])), [later.D], 'D\'s own entry is what remains');
});

test('with 30 tabs the active tab stays in view, and the bar scrolls by wheel and by drag', async () => {
  const files = Array.from({ length: 30 }, (_, i) => file(`/d/file-${String(i + 1).padStart(2, '0')}.md`, `# File ${i + 1}`));
  const { page, errors } = await openMain(env, { answers: { take_pending_files: { files, errors: [] } } });
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 30);
  const ids = await page.$$eval('#tabBar .tab', (els) => els.map((el) => el.dataset.id));
  const bar = () => page.$eval('#tabBar', (el) => ({ left: el.scrollLeft, room: el.scrollWidth - el.clientWidth,
    active: el.querySelector('.tab.active .tab-name').textContent }));
  const activeInView = (name) => page.waitForFunction((name) => {
    const el = document.getElementById('tabBar');
    const tab = el.querySelector('.tab.active');
    const box = el.getBoundingClientRect();
    const at = tab.getBoundingClientRect();
    return tab.textContent.includes(name) && at.left >= box.left && at.right <= box.right;
  }, name);

  // Opening: the last file's tab, far to the right.
  await activeInView('file-30.md');
  assert.ok((await bar()).room > 1000, 'the row is far wider than the bar');
  await page.keyboard.press('Control+Tab');
  await activeInView('file-01.md');
  await page.keyboard.press('Control+Shift+Tab');
  await activeInView('file-30.md');

  // The wheel moves the row sideways; a redraw that changes no tab leaves it there.
  const box = await page.$eval('#tabBar', (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top + r.height / 2, w: r.width }; });
  await page.mouse.move(box.x + box.w / 2, box.y);
  const before = (await bar()).left;
  await page.mouse.wheel(0, -600);
  await page.waitForFunction((before) => document.getElementById('tabBar').scrollLeft <= before - 500, before);
  const wheeled = (await bar()).left;
  await emit(page, 'quorvale://file-changed', { path: '/d/file-02.md', missing: true });
  await page.waitForSelector('#tabBar .tab.missing');
  assert.equal((await bar()).left, wheeled);

  // Dragging the row (starting on a tab) scrolls it and activates nothing.
  await page.mouse.move(box.x + box.w / 2, box.y);
  await page.mouse.down();
  for (let step = 1; step <= 6; step++) await page.mouse.move(box.x + box.w / 2 + step * 50, box.y);
  await page.mouse.up();
  assert.equal(Math.round(wheeled - (await bar()).left), 300);
  assert.equal((await bar()).active, 'file-30.md');

  // Closing a neighbour of a tab scrolled out of sight brings the active tab back.
  await page.mouse.wheel(0, -4000);
  await page.waitForFunction(() => document.getElementById('tabBar').scrollLeft === 0);
  await docsCall(page, 'closeDoc', ids[28]);
  await activeInView('file-30.md');
  assert.deepEqual(errors, []);
});

// The page's clock stands still: each send is checked at the exact moment the
// debounce allows it, however busy the machine is.
test('the watch list follows the open files, 200 ms after the last redraw and only when it changed', async () => {
  const { page, context, errors } = await openMain(env, { pausedClock: true });
  const sent = async () => (await calls(page, 'watch_files')).map((c) => c.args.paths);
  const redraw = async (click) => { await page.click(click); await context.clock.runFor(200); };
  await context.clock.runFor(1000);
  assert.deepEqual(await sent(), [], 'no empty list at start');

  await page.evaluate(async () => {
    const m = await import('/docs/docs.js');
    m.acceptNativeFiles({ files: [
      { name: 'a.md', content: '# a', path: '/d/a.md' },
      { name: 'b.md', content: '# b', path: '/d/b.md' },
      { name: 'c.md', content: '# c', path: '/d/c.md' },
    ] });
    m.upsertDoc('Untitled', 'pasted', null, '', { ephemeral: true });
    (await import('/docs/tabbar.js')).renderTabBar();
  });
  await context.clock.runFor(199);
  assert.deepEqual(await sent(), [], 'not before 200 ms');
  await context.clock.runFor(1);
  assert.deepEqual(await sent(), [['/d/a.md', '/d/b.md', '/d/c.md']], 'one send for the burst, pasted text left out');

  await redraw('#tabBar .tab >> nth=0 >> .tab-name');
  assert.equal((await sent()).length, 1, 'unchanged list is not sent again');

  // A refused list is sent again on the next redraw.
  await answer(page, 'watch_files', { error: 'Too many files' });
  await redraw('#tabBar .tab >> nth=0 >> .tab-close');
  await redraw('#tabBar .tab >> nth=1 >> .tab-name');
  assert.deepEqual((await sent()).slice(1), [['/d/b.md', '/d/c.md'], ['/d/b.md', '/d/c.md']]);

  await answer(page, 'watch_files', null);
  await redraw('#tabBar .tab >> nth=0 >> .tab-name');
  await redraw('#tabBar .tab >> nth=1 >> .tab-name');
  assert.equal((await sent()).length, 4, 'sent once more after the refusals, then no longer');

  // Closing the last file after a successful send sends the empty list.
  await page.evaluate(() => import('/docs/state.js').then(async (s) => {
    const m = await import('/docs/docs.js');
    m.closeDocs([...s.docs.keys()]);
  }));
  await context.clock.runFor(200);
  assert.deepEqual((await sent()).at(-1), []);
  assert.deepEqual(errors, []);
});

test('the open dialog: one call at a time, its files as tabs, its errors in one toast', async () => {
  const { page } = await openMain(env, {
    answers: { open_markdown_files: { files: [file('/d/o.md', '# O')], errors: ['/d/x.doc: Expected .md, .markdown or .txt'] } },
  });
  // Hold the shell's answer until released, to press Ctrl+O again meanwhile.
  await page.evaluate(() => {
    const bridge = window.__BRIDGE__.core;
    const plain = bridge.invoke;
    bridge.invoke = (command, args) => (command !== 'open_markdown_files' ? plain(command, args)
      : new Promise((resolve) => { window.releaseDialog = () => resolve(plain(command, args)); }));
  });
  await page.keyboard.press('Control+o');
  await page.keyboard.press('Control+Shift+O');
  await page.click('#btnOpenEmpty');
  assert.equal((await calls(page, 'open_markdown_files')).length, 0);
  await page.evaluate(() => window.releaseDialog());
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 1);
  assert.equal((await calls(page, 'open_markdown_files')).length, 1);
  assert.equal(await toastText(page), 'Could not read file: /d/x.doc: Expected .md, .markdown or .txt');

  await answer(page, 'open_markdown_files', { error: 'dialog failed' });
  await page.click('#btnOpen');
  await page.evaluate(() => window.releaseDialog());
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Could not read file');
  assert.deepEqual(await tabs(page), ['o.md*']);
});

test('files handed over by a mobile host open after the shell batch', async () => {
  const { page } = await openMain(env);
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'take_pending_files'));
  await answer(page, 'take_pending_files', { files: [file('/d/s.md', '# S')], errors: [] });
  await page.evaluate(() => {
    window.QuorvaleIntent = { take: () => JSON.stringify([{ name: 'm.md', content: '# M', path: '' }]) };
    return import('/docs/pending.js').then((m) => m.loadPendingFiles());
  });
  assert.deepEqual(await tabs(page), ['s.md', 'm.md*']);
  await page.evaluate(() => { window.QuorvaleIntent = { take: () => 'not json' }; });
  await page.evaluate(() => import('/docs/pending.js').then((m) => m.loadPendingFiles()));
  assert.deepEqual(await tabs(page), ['s.md*', 'm.md']);
});

test('new tabs and a switched reader animate once, and not at all when motion is reduced', async () => {
  for (const [reducedMotion, animated] of [['no-preference', true], ['reduce', false]]) {
    const { page } = await openMain(env, { reducedMotion });
    const seen = await page.evaluate(async () => {
      const m = await import('/docs/docs.js');
      m.activateDoc(m.upsertDoc('a.md', '# A', null, ''));
      const first = [document.querySelector('#tabBar .tab').classList.contains('enter'),
        document.getElementById('reader').classList.contains('doc-enter')];
      m.activateDoc(m.upsertDoc('b.md', '# B', null, ''));
      return [...first, document.querySelector('#tabBar .tab').classList.contains('enter')];
    });
    assert.deepEqual(seen, [animated, animated, false], reducedMotion);
  }
});

test('a long document made in slices enters once, as its first part shows', async () => {
  const { page } = await openMain(env);
  const seen = await page.evaluate(async () => {
    const { making } = await import('/reader/reader.js');
    const m = await import('/docs/docs.js');
    making.from = 2000;
    making.firstBytes = 1000;
    const reader = document.getElementById('reader');
    let starts = 0;
    reader.addEventListener('animationstart', (event) => { if (event.animationName === 'doc-enter') starts += 1; });
    m.activateDoc(m.upsertDoc('long.md', Array.from({ length: 200 }, (_, i) => `Paragraph ${i} of the long text.`).join('\n\n'), null, ''));
    const atFirstPart = reader.classList.contains('doc-enter');
    const whole = await making.whole;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { atFirstPart, whole, starts, busy: document.getElementById('prose').getAttribute('aria-busy') };
  });
  assert.deepEqual(seen, { atFirstPart: true, whole: true, starts: 1, busy: null });
});

test('a floating reader holds its handed document but takes no pending files and sends no watch list', async () => {
  const { page, errors } = await openPage(env, {
    role: 'float', storage: { 'quorvale.lang': 'en' },
    aux: { document: { id: 'f1', name: 'f.md', content: '# Float', lang: 'en', theme: 'light', reading: 'default', tone: '', font: 'sans', size: 16, path: '/d/f.md' } },
    pausedClock: true,
  });
  // Past the start-up step that takes launch files.
  await page.clock.runFor(450);
  await page.evaluate(() => import('/docs/pending.js').then((m) => m.loadPendingFiles()));
  const state = await page.evaluate(() => import('/docs/state.js').then((s) => [...s.docs.values()].map((d) => [d.name, d.path])));
  assert.deepEqual(state, [['f.md', '/d/f.md']]);
  assert.deepEqual(await calls(page, 'take_pending_files'), []);
  assert.deepEqual(await calls(page, 'watch_files'), []);
  assert.match(await page.textContent('#prose'), /Float/);
  assert.deepEqual(errors, []);
});

// A launch with files: the kept text and the start page wait until the files
// are taken, and only what is finally shown is ever drawn.
for (const [name, kept, batch, ends] of [
  ['the file opens; the kept text stays a tab, never drawn', true,
    { files: [file('/d/fine.md', '# Fine')], errors: [] }, { tabs: ['kept.md', 'fine.md*'], shown: 'Fine' }],
  ['the file is refused; the kept text shows', true,
    { files: [], errors: ['/d/bin.md: Not a text document'] }, { tabs: ['kept.md*'], shown: 'Kept' }],
  ['the file is refused, nothing kept; the start page shows', false,
    { files: [], errors: ['/d/bin.md: Not a text document'] }, { tabs: [], shown: 'start page' }],
]) {
  test(`launched with a file: ${name}`, async () => {
    const storage = kept ? { 'quorvale.content': '# Kept\n\ntext', 'quorvale.filename': 'kept.md' } : {};
    const { page, context, errors } = await openMain(env, { launchFiles: 1, storage, pausedClock: true });
    await page.evaluate(() => {
      window.__drawn = [];
      const note = () => {
        const start = document.getElementById('emptyState');
        const prose = document.getElementById('prose');
        const now = start && !start.hidden ? 'start page' : !prose.classList.contains('hidden') && prose.querySelector('h1')?.textContent;
        if (now && window.__drawn.at(-1) !== now) window.__drawn.push(now);
      };
      note();
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    assert.equal(await page.evaluate(() => document.body.classList.contains('opening')), true);
    await answer(page, 'take_pending_files', batch);
    await context.clock.runFor(400);
    await page.waitForFunction(() => !document.body.classList.contains('opening'));
    assert.deepEqual(await tabs(page), ends.tabs);
    assert.deepEqual(await page.evaluate(() => window.__drawn), [ends.shown]);
    if (batch.errors.length) assert.match(await toastText(page), /bin\.md: Not a text document/);
    assert.deepEqual(errors, []);
  });
}
