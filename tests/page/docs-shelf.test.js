import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, calls, emit } from './harness.mjs';
import { openMain, file, tabs, answer, toastText } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const saved = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.shelf') || 'null'));
const state = (page) => page.evaluate(() => import('/docs/shelf.js').then(({ shelf }) => ({
  open: shelf.open, loose: shelf.loose, folders: shelf.folders.map((f) => [f.name, f.shut, f.files]),
})));
// What the list shows: folders as "[name] title, title", loose rows after them.
const shown = (page) => page.$$eval('#shelfBody .shelf-folder, #shelfBody .shelf-loose', (els) => els.map((el) => {
  const rows = [...el.querySelectorAll('.shelf-row-title')].map((r) => r.textContent).join(', ');
  const head = el.querySelector('.shelf-folder-name');
  return head ? `[${head.textContent}] ${rows}` : rows;
}));
const menuLabels = (page) => page.$$eval('#shelfMenu > *', (els) => els.map((el) => (el.tagName === 'BUTTON'
  ? el.textContent + (el.classList.contains('current') ? ' ✓' : '') + (el.disabled ? ' (head)' : '') : '-')));

function shelfValue(folders, loose = [], open = true) {
  return JSON.stringify({ open, loose, folders });
}

test('a stored shelf is cleaned when read; a damaged one starts empty and closed', async () => {
  const folders = Array.from({ length: 35 }, (_, i) => ({ id: `f${i}`, name: `F${i}`, shut: i === 1, files: [`/d/in${i}.md`] }));
  folders[0] = { id: 'f0', name: 'n'.repeat(80), shut: 0, files: ['/d/a.md', '/d/a.md', 7, '', '/d/in1.md'] };
  folders.splice(2, 0, { name: 'no id', files: ['/d/lost.md'] }, null);
  const { page } = await openMain(env, {
    storage: { 'quorvale.shelf': shelfValue(folders, ['/d/a.md', '/d/A.md', '/d/loose.md', {}]) },
  });
  const s = await state(page);
  assert.equal(s.folders.length, 30);
  assert.deepEqual(s.folders[0], ['n'.repeat(60), false, ['/d/a.md', '/d/in1.md']]);
  assert.deepEqual(s.folders[1], ['F1', true, []]);
  assert.equal(s.folders[29][0], 'F29');
  assert.deepEqual(s.loose, ['/d/A.md', '/d/loose.md']);
  assert.equal(s.open, true);
  assert.equal(await page.$eval('#shelfCount', (el) => el.textContent), '32');

  for (const bad of ['{not json', 'null', '[1,2]']) {
    const { page: other } = await openMain(env, { storage: { 'quorvale.shelf': bad } });
    assert.deepEqual(await state(other), { open: false, loose: [], folders: [] }, bad);
    assert.match(await other.textContent('#shelfBody'), /^No documents yet/);
    await other.close();
  }
});

test('pending files join the loose list and open the shelf; the dialog adds whole batches or says why not', async () => {
  const { page, errors } = await openMain(env, {
    answers: { take_pending_files: { files: [file('/d/a.md', '# A'), file('/d/b.md', '# B')], errors: [] } },
  });
  await page.waitForFunction(() => document.querySelectorAll('#shelfBody .shelf-row').length === 2);
  assert.deepEqual(await shown(page), ['a, b']);
  assert.deepEqual(await saved(page), { open: true, loose: ['/d/a.md', '/d/b.md'], folders: [] });
  assert.equal(await page.$eval('#shelfBody .shelf-row.active', (el) => el.dataset.path), '/d/b.md');

  // A second launch of a file already there adds nothing.
  await answer(page, 'take_pending_files', { files: [file('/d/a.md', '# A')], errors: [] });
  await emit(page, 'quorvale://pending');
  await page.waitForFunction(() => document.querySelector('#shelfBody .shelf-row.active')?.dataset.path === '/d/a.md');
  assert.deepEqual(await shown(page), ['a, b']);

  await answer(page, 'pick_shelf_files', ['/d/a.md', '/d/b.md']);
  await page.click('#btnShelfAdd');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Those are already on the shelf');

  const many = Array.from({ length: 293 }, (_, i) => `/m/${i}.md`);
  await page.evaluate((paths) => import('/docs/shelf.js').then((m) => m.shelfAddPaths(paths)), many);
  await answer(page, 'pick_shelf_files', Array.from({ length: 10 }, (_, i) => `/n/${i}.md`));
  await page.click('#btnShelfAdd');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'The shelf is full');
  assert.equal(await page.$eval('#shelfCount', (el) => el.textContent), '295');

  await answer(page, 'pick_shelf_files', { error: 'dialog failed' });
  await page.click('#btnShelfAdd');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Could not read file');
  assert.equal((await calls(page, 'pick_shelf_files')).length, 3);
  assert.deepEqual(errors, []);
});

test('folders are made, named, folded and deleted, and everything is kept across a reload', async () => {
  const { page } = await openMain(env, { storage: { 'quorvale.shelf': shelfValue([], ['/d/a.md', '/d/b.md', '/d/c.md']) } });
  await page.click('#btnShelfNew');
  await page.waitForSelector('.shelf-name-field');
  await page.waitForFunction(() => document.activeElement?.classList.contains('shelf-name-field'));
  await page.keyboard.type('  Drafts  ');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.shelf-name-field', { state: 'detached' });

  // File menu of a loose row: the folder, no check mark, no "Move out".
  await page.click('#shelfBody .shelf-row >> nth=0', { button: 'right' });
  assert.deepEqual(await menuLabels(page), ['Open in floating window', '-', 'Move to folder (head)', 'Drafts', 'Move to new folder…', '-', 'Show in folder',
    'Remove from Folders (file stays untouched)']);
  await page.click('#shelfMenu button:has-text("Drafts")');
  assert.deepEqual(await shown(page), ['[Drafts] a', 'b, c']);

  // Inside a folder: check mark and "Move out"; the checked folder only closes the menu.
  await page.click('#shelfBody .shelf-folder .shelf-row', { button: 'right' });
  assert.deepEqual((await menuLabels(page)).slice(2, 6), ['Move to folder (head)', 'Drafts ✓', 'Move out of folder', 'Move to new folder…']);
  await page.click('#shelfMenu button:has-text("Drafts")');
  assert.equal(await page.$eval('#shelfMenu', (el) => el.hidden), true);
  assert.deepEqual(await shown(page), ['[Drafts] a', 'b, c']);

  // "Move to new folder…" opens the new folder's name field; Escape names it "New folder".
  await page.click('#shelfBody .shelf-loose .shelf-row >> nth=1', { button: 'right' });
  await page.click('#shelfMenu button:has-text("Move to new folder")');
  await page.waitForFunction(() => document.activeElement?.classList.contains('shelf-name-field'));
  await page.keyboard.press('Escape');
  await page.waitForSelector('.shelf-name-field', { state: 'detached' });
  assert.deepEqual(await shown(page), ['[Drafts] a', '[New folder] c', 'b']);

  // Fold Drafts from its area menu; delete "New folder": its file goes to the top of the loose list.
  await page.click('#shelfBody .shelf-folder-head >> nth=0', { button: 'right' });
  assert.deepEqual(await menuLabels(page), ['Add documents', 'Rename', 'Fold', '-', 'Delete folder (its documents stay on the shelf)']);
  await page.click('#shelfMenu button:has-text("Fold")');
  await page.hover('#shelfBody .shelf-folder-head >> nth=1');
  await page.click('#shelfBody .shelf-folder-head >> nth=1 >> .shelf-delete');
  const expected = { open: true, loose: ['/d/c.md', '/d/b.md'], folders: [['Drafts', true, ['/d/a.md']]] };
  assert.deepEqual(await state(page), expected);
  const stored = await saved(page);
  assert.deepEqual(Object.keys(stored), ['open', 'loose', 'folders']);
  assert.deepEqual(Object.keys(stored.folders[0]), ['id', 'name', 'shut', 'files']);

  await page.reload();
  await page.waitForSelector('#shelfBody .shelf-folder.shut');
  assert.deepEqual(await state(page), expected);

  // The empty list's area menu offers a new folder; with 30 folders there is no room for more.
  await page.evaluate(() => import('/docs/shelf.js').then((m) => { for (let i = 0; i < 29; i++) m.newShelfFolder(); }));
  await page.click('#btnShelfNew');
  assert.equal(await toastText(page), 'The shelf is full');
  await page.click('#shelfBody .shelf-loose .shelf-row', { button: 'right' });
  assert.equal((await menuLabels(page)).includes('Move to new folder…'), false);
});

test('press and hold drags a row into a folder or out of it; a quick move or a button press does not', async () => {
  // The clock stands still from the start: the hold ends only when the test
  // moves time on, however slowly the machine answers.
  const { page } = await openMain(env, {
    pausedClock: true,
    storage: { 'quorvale.shelf': shelfValue([{ id: 'fa', name: 'A', shut: false, files: ['/d/x.md'] }], ['/d/y.md', '/d/z.md']) },
    answers: { open_recent_file: file('/d/y.md', '# Y') },
  });
  await page.waitForSelector('#shelfBody .shelf-row');
  const center = (selector) => page.$eval(selector, (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });

  // y held, then dropped on folder A's head: appended to A.
  let from = await center('.shelf-row[data-path="/d/y.md"]');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.clock.runFor(330);
  await page.waitForSelector('.shelf-row.lifted');
  assert.equal(await page.$eval('.shelf-ghost', (el) => el.textContent), 'y');
  const head = await center('.shelf-folder-head');
  await page.mouse.move(head.x, head.y, { steps: 3 });
  assert.equal(await page.$eval('.shelf-folder', (el) => el.classList.contains('drop-target')), true);
  await page.mouse.up();
  assert.deepEqual(await shown(page), ['[A] x, y', 'z']);
  assert.equal(await page.$('.shelf-ghost, .shelf-row.lifted, .drop-target'), null);

  // x dropped on the list's empty space leaves its folder for the end of the loose list.
  from = await center('.shelf-row[data-path="/d/x.md"]');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.clock.runFor(330);
  await page.waitForSelector('.shelf-row.lifted');
  const body = await page.$eval('#shelfBody', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.bottom - 20 }; });
  await page.mouse.move(body.x, body.y, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await shown(page), ['[A] y', 'z, x']);

  // Released outside the shelf: nothing moves and nothing opens.
  from = await center('.shelf-row[data-path="/d/z.md"]');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.clock.runFor(330);
  await page.waitForSelector('.shelf-row.lifted');
  await page.mouse.move(300, 300, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await shown(page), ['[A] y', 'z, x']);
  assert.equal(await page.evaluate(() => String(getSelection())), '', 'a carried row selects no text');
  assert.equal((await calls(page, 'open_recent_file')).length, 0);

  // A move beyond 6 pixels before the hold: never lifted.
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 8, from.y, { steps: 2 });
  await page.clock.runFor(400);
  assert.equal(await page.$('.shelf-row.lifted'), null);
  await page.mouse.up();
  // ... so the press stays an ordinary click, which opens the row.
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'open_recent_file'));
  // A right-button press starts no drag either.
  await page.mouse.down({ button: 'right' });
  await page.clock.runFor(400);
  assert.equal(await page.$('.shelf-row.lifted'), null);
  await page.mouse.up({ button: 'right' });
  await page.keyboard.press('Escape');
  assert.equal((await calls(page, 'open_recent_file')).length, 1);
});

test('a row opens as a tab; a gone file stays struck through until it opens again', async () => {
  // A click that a busy machine stretches past the hold must not lift the
  // row: the clock stands still, so the hold never ends during a click.
  const { page } = await openMain(env, {
    pausedClock: true,
    storage: { 'quorvale.shelf': shelfValue([], ['/d/y.md']) },
    answers: { open_recent_file: { error: 'No such file or directory (os error 2)' } },
  });
  await page.click('#shelfBody .shelf-row');
  await page.waitForSelector('#shelfBody .shelf-row.missing');
  assert.equal(await toastText(page), 'That file was moved or deleted, so it was removed from the list');
  assert.deepEqual(await tabs(page), []);
  await answer(page, 'open_recent_file', file('/d/y.md', '# Y'));
  await page.click('#shelfBody .shelf-row');
  await page.waitForSelector('#shelfBody .shelf-row.active:not(.missing)');
  assert.deepEqual(await tabs(page), ['y.md*']);
  assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('quorvale.recent'))))[0].path, '/d/y.md');
});
