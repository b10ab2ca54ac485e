// The main window's side of floating readers: files a `--float` launch left
// for them, opening a tab's document in one, and closing them with the tab.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls, emit, openPage } from './harness.mjs';
import { openMain, file, tabs, answer, toastText, BASE } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const revealed = (page) => calls(page, 'reveal_main').then((list) => list.length);
const recentPaths = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.recent') || '[]').map((r) => r.path));

test('floating-reader files go to floating readers and enter the recent list', async () => {
  const { page, errors } = await openMain(env, {
    answers: {
      take_pending_files: { files: [], errors: [] },
      take_pending_float_files: {
        files: [file('/d/notes.md', '# Notes'), file('/d/more.md', '# More')],
        errors: ['/d/gone.md: No such file or directory (os error 2)'],
      },
      open_float: 'created',
    },
  });
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'open_float').length === 2);
  const sent = (await calls(page, 'open_float')).map((c) => c.args);
  assert.deepEqual(sent.map((a) => [a.document.name, a.document.path, a.newStack]),
    [['notes.md', '/d/notes.md', false], ['more.md', '/d/more.md', false]]);
  assert.equal(sent[0].document.lang, 'en');
  assert.notEqual(sent[0].document.id, sent[1].document.id);
  await page.waitForFunction(() => (localStorage.getItem('quorvale.recent') || '').includes('/d/more.md'));
  assert.deepEqual((await recentPaths(page)).sort(), ['/d/more.md', '/d/notes.md']);
  assert.deepEqual(await tabs(page), []);
  assert.equal(await revealed(page), 0);
  assert.equal(await toastText(page), '');

  // A later launch with errors only: one toast, nothing revealed.
  await answer(page, 'take_pending_float_files', { files: [], errors: ['/d/x.png: Expected .md, .markdown or .txt'] });
  await emit(page, 'quorvale://pending-float');
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'Could not read file: /d/x.png: Expected .md, .markdown or .txt');
  assert.equal(await revealed(page), 0);
  assert.deepEqual(errors, []);
});

test('files no floating reader can take open as tabs, join the shelf and bring the main window forward', async () => {
  const { page, errors } = await openMain(env, {
    answers: {
      take_pending_files: { files: [], errors: [] },
      take_pending_float_files: { files: [file('/d/a.md', '# A'), file('/d/b.md', '# B')], errors: [] },
      open_float: 'full',
    },
  });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'reveal_main'));
  assert.deepEqual(await tabs(page), ['a.md', 'b.md*']);
  const order = await page.evaluate(() => window.__standIn.calls.map((c) => c.command)
    .filter((c) => ['open_float', 'reveal_main'].includes(c)));
  assert.deepEqual(order, ['open_float', 'open_float', 'reveal_main']);
  assert.equal(await toastText(page), 'Floating windows are full: up to 3 windows, 5 layers each');
  assert.ok(await page.evaluate(() => (localStorage.getItem('quorvale.shelf') || '').includes('/d/a.md')));

  // A failure keeps the file for a tab with the plain reason.
  await answer(page, 'open_float', { error: 'Already open' });
  await answer(page, 'take_pending_float_files', { files: [file('/d/c.md', '# C')], errors: [] });
  await emit(page, 'quorvale://pending-float');
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'reveal_main').length === 2);
  assert.equal(await toastText(page), 'Could not read file');
  assert.deepEqual(await tabs(page), ['a.md', 'b.md', 'c.md*']);
  assert.deepEqual(errors, []);
});

test('a failed drain of floating-reader files is quiet and opens nothing', async () => {
  const { page, errors } = await openMain(env, {
    answers: { take_pending_files: { files: [], errors: [] }, take_pending_float_files: { error: 'boom' } },
  });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'take_pending_float_files'));
  await page.evaluate(() => import('/float/open.js').then((m) => m.loadPendingFloatFiles()));
  assert.deepEqual(await tabs(page), []);
  assert.equal(await toastText(page), '');
  assert.equal(await revealed(page), 0);
  assert.equal((await calls(page, 'open_float')).length, 0);
  assert.deepEqual(errors, []);
});

test('a tab opens its document in a floating reader, toasts the limits, and closing it closes the reader', async () => {
  const { page, errors } = await openMain(env, {
    answers: {
      take_pending_files: { files: [file('/d/a.md', '# A')], errors: [] },
      open_float: 'full',
    },
  });
  await page.waitForSelector('#tabBar .tab');
  await page.click('#tabBar .tab .tab-float', { force: true });
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'Floating windows are full: up to 3 windows, 5 layers each');
  const id = (await calls(page, 'open_float'))[0].args.document.id;
  await page.evaluate((id) => import('/float/open.js').then((m) => m.openFloat(id, true)), id);
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'Up to 3 floating windows can be open');
  await answer(page, 'open_float', { error: 'Window closed' });
  await page.evaluate((id) => import('/float/open.js').then((m) => m.openFloat(id)), id);
  await page.waitForFunction(() => window.__lastToast !== '');
  assert.equal(await toastText(page), 'Could not read file: Window closed');

  await page.click('#tabBar .tab .tab-close', { force: true });
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'close_float'));
  assert.deepEqual((await calls(page, 'close_float'))[0].args, { id });
  assert.deepEqual(errors, []);
});

test('in a plain browser floating readers are cards: two at most, narrow windows switch tabs instead', async () => {
  const { page, errors } = await openPage(env, { storage: BASE });
  await page.waitForFunction(() => document.documentElement.dataset.shell === 'browser');
  const ids = await page.evaluate(() => import('/docs/docs.js').then((m) => ['a', 'b', 'c'].map((n) =>
    m.upsertDoc(`${n}.md`, `# ${n}\n\ntext ${n}`, null, ''))));
  const open = (id) => page.evaluate((id) => import('/float/open.js').then((m) => m.openFloat(id)), id);
  const cards = () => page.$$eval('#floatLayer .float-card', (els) => els.map((el) => [el.querySelector('.float-name').textContent, el.style.left, el.style.top]));
  for (const id of ids) await open(id);
  const width = 1280;
  // b came second (slot 1); c replaced a and, with one card left, takes slot 1 too.
  assert.deepEqual(await cards(), [['b.md', `${width - 900}px`, '100px'], ['c.md', `${width - 900}px`, '100px']]);
  assert.equal(await toastText(page), 'Float limit (2). Replaced the oldest window.');
  assert.match(await page.textContent('#floatLayer .float-card .prose'), /text b/);

  // Dragged to the window's right edge, a card keeps 80 pixels inside;
  // resized to the top left corner, it stops at 300 x 240. (The pointer stays
  // in the window: WebDriver moves it nowhere else.)
  const head = await page.$('#floatLayer .float-card:last-child .float-head');
  const box = await head.boundingBox();
  await page.mouse.move(box.x + 40, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(width - 1, box.y + 10);
  await page.mouse.up();
  assert.equal(await page.$eval('#floatLayer .float-card:last-child', (el) => el.style.left), `${width - 80}px`);
  const handle = await page.$('#floatLayer .float-card:first-child .float-resize');
  const corner = await handle.boundingBox();
  await page.mouse.move(corner.x + 5, corner.y + 5);
  await page.mouse.down();
  await page.mouse.move(0, 0);
  await page.mouse.up();
  assert.deepEqual(await page.$eval('#floatLayer .float-card:first-child', (el) => [el.style.width, el.style.height]), ['300px', '240px']);

  await page.evaluate(() => import('/float/open.js').then((m) => m.closeFloat(null)));
  assert.deepEqual(await cards(), []);
  await page.setViewportSize({ width: 700, height: 800 });
  await open(ids[0]);
  assert.deepEqual(await cards(), []);
  assert.equal(await page.evaluate(() => import('/docs/state.js').then((m) => m.activeDocId)), ids[0]);
  assert.deepEqual(errors, []);
});

test('a card reads one pixel smaller than the reader, and wears the dark neutral look in the default theme', async () => {
  const cases = [
    { theme: 'light', want: { text: '17px', radius: '10px', head: '12px' } },
    { theme: 'dark', want: { text: '17px', radius: '14px', head: '12px', card: 'rgb(23, 23, 23)', body: 'rgba(0, 0, 0, 0)', headHeight: '36px' } },
  ];
  for (const { theme, want } of cases) {
    const { page, errors } = await openPage(env, { storage: { ...BASE, 'quorvale.theme': theme, 'quorvale.size': '18' }, colorScheme: theme });
    await page.waitForFunction(() => document.documentElement.dataset.shell === 'browser');
    await page.evaluate(() => import('/docs/docs.js').then((m) => import('/float/open.js')
      .then((o) => o.openFloat(m.upsertDoc('a.md', '# a\n\ntext a', null, '')))));
    const got = await page.$eval('#floatLayer .float-card', (card) => {
      const style = (el) => getComputedStyle(el);
      return {
        text: style(card.querySelector('.prose p')).fontSize, radius: style(card).borderTopLeftRadius,
        head: style(card.querySelector('.float-head')).fontSize, card: style(card).backgroundColor,
        body: style(card.querySelector('.float-body')).backgroundColor, headHeight: style(card.querySelector('.float-head')).height,
      };
    });
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${theme} ${key}`);
    assert.deepEqual(errors, []);
    await page.context().close();
  }
});
