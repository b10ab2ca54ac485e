import { test, before, after, readClipboard } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls } from './harness.mjs';
import { openMain, file, tabs, answer } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const FILES = ['a', 'b', 'c', 'd'].map((n) => file(`/d/${n}.md`, `# ${n.toUpperCase()}`));

async function openWith(files, options = {}) {
  const opened = await openMain(env, { ...options, answers: { take_pending_files: { files, errors: [] }, ...(options.answers || {}) } });
  await opened.page.waitForFunction((n) => document.querySelectorAll('#tabBar .tab').length === n, files.length);
  return opened;
}

function menuOn(page, index) {
  return page.click(`#tabBar .tab >> nth=${index}`, { button: 'right' });
}

// Each item: its action, and whether it is shown and usable.
function items(page) {
  return page.$$eval('#tabMenu button', (els) => els.map((el) => `${el.dataset.tabAct}${el.hidden ? ':hidden' : el.disabled ? ':off' : ''}`));
}

test('the menu offers what fits the tab and closes tabs in groups', async () => {
  const { page, errors } = await openWith(FILES);
  await menuOn(page, 3);
  assert.deepEqual(await items(page), ['close', 'others', 'right:off', 'all', 'rename', 'float', 'float-new', 'path', 'reveal']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.tabAct), 'close');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.tabAct), 'reveal');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.tabAct), 'others');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#tabMenu', (el) => el.hidden), true);

  // "Close tabs to the right" of b, while d is active: b becomes active.
  await menuOn(page, 1);
  await page.click('#tabMenu [data-tab-act="right"]');
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 2);
  assert.deepEqual(await tabs(page), ['a.md', 'b.md*']);

  // "Close other tabs" of a, while b is active: a stays and becomes active.
  await menuOn(page, 0);
  await page.click('#tabMenu [data-tab-act="others"]');
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 1);
  assert.deepEqual(await tabs(page), ['a.md*']);
  await menuOn(page, 0);
  assert.deepEqual((await items(page)).slice(0, 3), ['close', 'others:off', 'right:off']);
  await page.click('#tabMenu [data-tab-act="all"]');
  await page.waitForFunction(() => !document.querySelector('#tabBar .tab'));
  assert.equal(await page.$eval('#emptyState', (el) => el.hidden), false);
  assert.deepEqual(errors, []);
});

test('path, reveal and rename act on the menu\'s tab; a pasted text offers neither path nor reveal', async () => {
  const { page, context } = await openWith(FILES.slice(0, 2), {
    answers: { rename_markdown: { name: 'x.md', path: '/d/x.md' } },
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.url });
  await menuOn(page, 0);
  await page.click('#tabMenu [data-tab-act="path"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'File path copied');
  assert.equal(await readClipboard(page), '/d/a.md');

  await menuOn(page, 0);
  await page.click('#tabMenu [data-tab-act="reveal"]');
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'plugin:opener|reveal_item_in_dir'));
  assert.deepEqual((await calls(page, 'plugin:opener|reveal_item_in_dir')).map((c) => c.args), [{ paths: ['/d/a.md'] }]);
  await answer(page, 'plugin:opener|reveal_item_in_dir', { error: 'no file manager' });
  await menuOn(page, 0);
  await page.click('#tabMenu [data-tab-act="reveal"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Could not read file');

  await menuOn(page, 0);
  await page.click('#tabMenu [data-tab-act="rename"]');
  assert.equal(await page.$eval('.tab-rename', (el) => el.closest('.tab').dataset.id === document.querySelector('#tabBar .tab').dataset.id), true);
  await page.press('.tab-rename', 'Escape');

  await page.evaluate(() => import('/docs/docs.js').then((m) => { const id = m.upsertDoc('Untitled', 'pasted', null, '', { ephemeral: true }); m.activateDoc(id); }));
  await page.waitForFunction(() => document.querySelectorAll('#tabBar .tab').length === 3);
  await menuOn(page, 2);
  assert.deepEqual((await items(page)).slice(7), ['path:hidden', 'reveal:hidden']);
});

test('the menu keeps 8 pixels inside the window and a tab closed meanwhile only closes it', async () => {
  const { page } = await openWith(FILES.slice(0, 2));
  const box = await page.evaluate(async () => {
    const m = await import('/docs/tabmenu.js');
    const id = document.querySelector('#tabBar .tab').dataset.id;
    m.openTabMenu(id, window.innerWidth - 2, window.innerHeight - 2);
    const el = document.getElementById('tabMenu');
    return {
      right: window.innerWidth - el.offsetLeft - el.offsetWidth,
      bottom: window.innerHeight - el.offsetTop - el.offsetHeight,
      width: el.offsetWidth,
    };
  });
  assert.deepEqual([box.right, box.bottom], [8, 8]);
  assert.ok(box.width >= 210);

  // Another way closes the tab under the open menu; "Close all tabs" then only closes the menu.
  await page.evaluate(() => import('/docs/docs.js').then((m) => m.closeDoc(document.querySelector('#tabBar .tab').dataset.id)));
  await page.click('#tabMenu [data-tab-act="all"]');
  assert.equal(await page.$eval('#tabMenu', (el) => el.hidden), true);
  assert.deepEqual(await tabs(page), ['b.md*']);

  // A press outside closes it.
  await menuOn(page, 0);
  await page.mouse.click(600, 500);
  assert.equal(await page.$eval('#tabMenu', (el) => el.hidden), true);
});
