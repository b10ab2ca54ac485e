import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, calls, emit } from './harness.mjs';
import { openMain } from './docs-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const FLOAT_DOC = { id: 'f1', name: 'a.md', content: '# A', lang: 'en', theme: 'light', reading: 'default', tone: 'cool', font: 'sans', size: 16, path: '' };


// Presses keys and answers whether the page prevented the default action.
async function press(page, keys) {
  await page.evaluate(() => {
    window.__prevented = new Promise((resolve) => {
      const seen = (e) => {
        if (['Control', 'Meta', 'Shift', 'Alt'].includes(e.key)) return;
        window.removeEventListener('keydown', seen);
        setTimeout(() => resolve(e.defaultPrevented));
      };
      window.addEventListener('keydown', seen);
    });
  });
  await page.keyboard.press(keys);
  return page.evaluate(() => window.__prevented);
}

test('text size steps clamp at both ends and take the place of zoom', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.size': '14' } });
  const size = () => page.evaluate(() => import('/core/state.js').then(({ app }) => app.size));
  assert.equal(await press(page, 'Control+='), true);
  assert.equal(await size(), 15);
  await page.keyboard.press('Control+Shift+=');
  assert.equal(await size(), 16);
  await page.click('#btnSizeUp');
  await page.click('#btnSizeUp');
  await page.click('#btnSizeUp');
  assert.equal(await size(), 20);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.size')), '20');
  assert.equal(await press(page, 'Meta+-'), true);
  assert.equal(await size(), 18);
  for (let i = 0; i < 8; i += 1) await page.click('#btnSizeDown');
  assert.equal(await size(), 10);
  assert.equal(await page.textContent('#sizeValue'), '10');
});

// Opens documents in the main window, the last one shown.
function openDocs(page, names) {
  return page.evaluate(async (names) => {
    const { upsertDoc, activateDoc } = await import('/docs/docs.js');
    for (const name of names) activateDoc(upsertDoc(name, `# ${name}\n\nSome words to select.\n`, null, ''));
  }, names);
}

const shown = (page, names) => page.waitForFunction((names) => {
  const got = [...document.querySelectorAll('#tabBar .tab')].map((el) => el.querySelector('.tab-name').textContent + (el.classList.contains('active') ? '*' : ''));
  return JSON.stringify(got) === JSON.stringify(names);
}, names);

const callCount = (page, command) => page.evaluate((command) => window.__standIn.calls.filter((c) => c.command === command).length, command);

test('main-window shortcuts reach their areas; text fields keep Ctrl+V; tab keys need documents', async () => {
  const { page } = await openMain(env);
  assert.equal(await press(page, 'Control+w'), false, 'no document: Ctrl+W is left alone');
  assert.equal(await press(page, 'Control+Tab'), false);
  assert.equal(await press(page, 'Control+p'), true);
  assert.equal(await page.$eval('#pdfModal', (el) => el.classList.contains('on')), false, 'nothing to export yet');
  assert.equal(await press(page, 'Control+o'), true);
  assert.equal(await callCount(page, 'open_markdown_files'), 1);
  assert.equal(await press(page, 'Control+v'), false, 'paste keeps its default action');
  assert.equal(await callCount(page, 'clipboard.readText'), 1);

  await openDocs(page, ['a.md', 'b.md', 'c.md']);
  await shown(page, ['a.md', 'b.md', 'c.md*']);
  assert.equal(await press(page, 'Control+Tab'), true);
  await shown(page, ['a.md*', 'b.md', 'c.md']);
  assert.equal(await press(page, 'Control+Shift+Tab'), true);
  await shown(page, ['a.md', 'b.md', 'c.md*']);
  assert.equal(await press(page, 'Control+w'), true);
  await page.waitForFunction(() => {
    const names = [...document.querySelectorAll('#tabBar .tab .tab-name')].map((el) => el.textContent);
    const active = document.querySelector('#tabBar .tab.active .tab-name')?.textContent;
    return names.join() === 'a.md,b.md' && document.querySelector('#prose h1')?.textContent === active;
  });
  await page.evaluate(() => getSelection().selectAllChildren(document.querySelector('#prose p')));
  assert.equal(await press(page, 'Control+Shift+h'), true);
  await page.waitForSelector('#prose mark.anno');
  assert.equal(await press(page, 'Control+p'), true);
  await page.waitForSelector('#pdfModal.on');

  await page.evaluate(() => { const i = document.createElement('input'); i.id = 'field'; document.body.append(i); i.focus(); });
  await page.keyboard.press('Control+v');
  assert.equal(await callCount(page, 'clipboard.readText'), 1, 'a text field pastes by itself');
});

test('the export key and button belong to the main window: the PDF dialog takes them there', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.welcomed': '1' } });
  assert.equal(await press(page, 'Control+p'), true);
  assert.equal(await page.$eval('#btnPdf', (el) => el.hidden), false);
  const float = await openPage(env, { role: 'float', aux: { document: FLOAT_DOC } });
  assert.equal(await float.page.$eval('#btnPdf', (el) => el.hidden), true);
});

test('a floating reader takes no open, export, paste or tab shortcuts', async () => {
  const { page } = await openPage(env, { role: 'float', aux: { document: FLOAT_DOC } });
  await page.waitForSelector('#prose h1');
  for (const keys of ['Control+o', 'Control+p', 'Control+v', 'Control+w', 'Control+Tab']) await page.keyboard.press(keys);
  // A key the reader does take, pressed last: the ones before it were handled.
  assert.equal(await press(page, 'Control+='), true);
  const commands = await page.evaluate(() => window.__standIn.calls.map((c) => c.command));
  assert.deepEqual(commands.filter((c) => ['open_markdown_files', 'clipboard.readText'].includes(c)), []);
  assert.equal(await page.$eval('#pdfModal', (el) => el.classList.contains('on')), false);
  assert.equal(await page.$eval('#prose h1', (el) => el.textContent), 'A');
});

test('Escape: the update dialog alone first, then everything in order', async () => {
  const context = await env.browser.newContext();
  await context.addInitScript(() => {
    window.__update = { open: false, dismissed: 0 };
    Object.defineProperty(window, 'createQuorvaleUpdater', {
      configurable: true,
      get: () => () => ({ start() {}, refresh() {}, isOpen: () => window.__update.open, dismiss() { window.__update.open = false; window.__update.dismissed += 1; } }),
      set() {},
    });
    localStorage.setItem('quorvale.content', '# Notes\n\nSome words to mark.\n');
  });
  const page = await context.newPage();
  await page.goto(env.url + 'index.html');
  await page.waitForSelector('#prose p');
  // A highlight with its note open, both Annotate menus and the PDF dialog.
  await page.evaluate(() => getSelection().selectAllChildren(document.querySelector('#prose p')));
  await page.keyboard.press('Control+Shift+h');
  await page.waitForSelector('#prose mark.anno');
  await page.click('#btnSettings');
  await page.evaluate(async () => {
    const mark = document.querySelector('#prose mark.anno');
    (await import('/annotations/popover.js')).openAnnoPop(mark.dataset.anno, mark);
    // The note field answers Escape itself; here the keys go to the page.
    document.activeElement?.blur();
    document.getElementById('annoMenu').classList.add('open');
    document.getElementById('annoExportMenu').classList.add('open');
    (await import('/export/pdf-dialog.js')).openPdfModal();
  });
  const open = () => page.evaluate(() => ({
    pop: !document.getElementById('annoPop').hidden,
    menu: document.getElementById('annoMenu').classList.contains('open'),
    exportMenu: document.getElementById('annoExportMenu').classList.contains('open'),
    pdf: document.getElementById('pdfModal').classList.contains('on'),
  }));
  await page.evaluate(() => { window.__update.open = true; });
  assert.equal(await press(page, 'Escape'), true);
  assert.equal(await page.evaluate(() => window.__update.dismissed), 1);
  assert.equal(await page.evaluate(() => document.getElementById('settingsModal').classList.contains('on')), true);
  assert.deepEqual(await open(), { pop: true, menu: true, exportMenu: true, pdf: true });
  await page.evaluate(() => {
    document.getElementById('guideModal').classList.add('on');
    document.getElementById('copyMenu').classList.add('open');
    document.getElementById('btnCopyMain').setAttribute('aria-expanded', 'true');
  });
  await page.keyboard.press('Escape');
  const state = await page.evaluate(() => ({
    settings: document.getElementById('settingsModal').classList.contains('on'),
    guide: document.getElementById('guideModal').classList.contains('on'),
    copy: document.getElementById('copyMenu').classList.contains('open'),
    copyExpanded: document.getElementById('btnCopyMain').getAttribute('aria-expanded'),
  }));
  assert.deepEqual(state, { settings: false, guide: false, copy: false, copyExpanded: 'false' });
  assert.deepEqual(await open(), { pop: false, menu: false, exportMenu: false, pdf: false });
  await context.close();
});

// Resizes the window and waits until the page has handled the resize: a
// listener added now runs after the page's own, added at start-up.
async function resize(page, width) {
  await page.evaluate((width) => {
    window.__resized = new Promise((resolve) => {
      const check = () => (window.innerWidth === width ? resolve() : window.addEventListener('resize', check, { once: true }));
      window.addEventListener('resize', check, { once: true });
    });
  }, width);
  await page.setViewportSize({ width, height: 700 });
  await page.evaluate(() => window.__resized);
}

test('the bar folds into the More panel as the window narrows', async () => {
  const { page } = await openPage(env, { viewport: { width: 1280, height: 700 } });
  const panel = () => page.evaluate(() => ({
    items: [...document.getElementById('toolbarMorePanel').children].map((e) => e.id),
    more: !document.getElementById('btnMore').hidden,
  }));
  assert.deepEqual(await panel(), { items: [], more: false });
  await resize(page, 850);
  assert.deepEqual(await panel(), { items: ['typeControls'], more: true });
  await page.click('#btnMore');
  assert.equal(await page.isVisible('#toolbarMorePanel'), true);
  await resize(page, 550);
  assert.deepEqual(await panel(), { items: ['typeControls', 'btnFocus', 'btnWide', 'btnPdf'], more: true });
  assert.equal(await page.isVisible('#toolbarMorePanel'), false, 'a resize closes the panel');
  await resize(page, 700);
  assert.deepEqual(await panel(), { items: ['typeControls'], more: true });
  const order = await page.evaluate(() => [...document.getElementById('topActions').children].map((e) => e.id).filter((id) => ['copyMenu', 'annoMenu', 'btnFocus', 'btnWide', 'btnPdf'].includes(id)));
  assert.deepEqual(order, ['copyMenu', 'annoMenu', 'btnFocus', 'btnWide', 'btnPdf']);
  // Escape closes the open panel and gives focus back to its button.
  await page.click('#btnMore');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#toolbarMorePanel'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnMore');
  // A click elsewhere closes it too.
  await page.click('#btnMore');
  await page.mouse.click(300, 400);
  assert.equal(await page.isVisible('#toolbarMorePanel'), false);
  await resize(page, 1000);
  assert.deepEqual(await panel(), { items: [], more: false });
});

test('nothing folds in a floating reader', async () => {
  const { page } = await openPage(env, { role: 'float', aux: { document: FLOAT_DOC }, viewport: { width: 500, height: 600 } });
  assert.equal(await page.evaluate(() => document.getElementById('toolbarMorePanel').children.length), 0);
});

test('drawers: one at a time, closed by the scrim and by widening', async () => {
  const { page } = await openPage(env, { viewport: { width: 800, height: 700 }, storage: { 'quorvale.content': '# A' } });
  const body = () => page.evaluate(() => document.body.className.split(' ').filter((c) => c.endsWith('-drawer')).sort());
  await page.click('#btnToc');
  assert.deepEqual(await body(), ['toc-drawer']);
  assert.equal(await page.getAttribute('#btnToc', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.getElementById('tocPane').inert), false);
  await page.evaluate(() => { document.getElementById('btnShelfM').hidden = false; });
  await page.click('#btnShelfM');
  assert.deepEqual(await body(), ['shelf-drawer']);
  await page.click('#tocScrim', { position: { x: 20, y: 300 } });
  assert.deepEqual(await body(), []);
  await page.click('#btnToc');
  await resize(page, 1000);
  assert.deepEqual(await body(), []);
});

test('own window chrome: buttons, maximise state, dragging and double click', async () => {
  const { page, errors } = await openPage(env, { role: 'main', storage: { 'quorvale.welcomed': '1' } });
  assert.equal(await page.isVisible('#winCtl'), true);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('own-chrome')), true);
  await page.click('#btnWinMin');
  assert.equal((await calls(page, 'plugin:window|minimize')).length, 1);
  await page.click('#btnWinMax');
  await emit(page, 'framework://resize', {});
  await page.waitForFunction(() => document.getElementById('btnWinMax').dataset.icon === 'winRestore');
  assert.equal(await page.getAttribute('#btnWinMax', 'data-icon-label'), 'winRestore');
  // Dragging starts on the bar, not on its controls.
  await page.mouse.click(400, 24);
  assert.equal((await calls(page, 'plugin:window|start_dragging')).length, 1);
  await page.click('#btnSettings');
  await page.keyboard.press('Escape');
  assert.equal((await calls(page, 'plugin:window|start_dragging')).length, 1);
  const before = (await calls(page, 'plugin:window|toggle_maximize')).length;
  await page.mouse.dblclick(400, 24);
  assert.equal((await calls(page, 'plugin:window|toggle_maximize')).length, before + 1);
  await page.click('#btnWinClose');
  assert.equal((await calls(page, 'plugin:window|close')).length, 1);
  assert.deepEqual(errors, []);

  // A floating reader's bar drags on the first press of a series and never
  // maximises. The pointer may need more than one series for the page to
  // see a double click on a busy machine, so presses are counted by series.
  const float = await openPage(env, { role: 'float', aux: { document: FLOAT_DOC } });
  await float.page.evaluate(() => {
    window.__presses = { first: 0, later: 0 };
    addEventListener('mousedown', (event) => { window.__presses[event.detail === 1 ? 'first' : 'later']++; }, true);
  });
  await float.page.mouse.dblclick(600, 24);
  const presses = await float.page.evaluate(() => window.__presses);
  assert.ok(presses.later >= 1, 'a double click reached the page');
  assert.equal((await calls(float.page, 'plugin:window|toggle_maximize')).length, 0);
  assert.equal((await calls(float.page, 'plugin:window|start_dragging')).length, presses.first, 'only the first press drags');
});

test('dialogs and the toast', async () => {
  const { page } = await openPage(env);
  const result = await page.evaluate(async () => {
    const { showModal, hideModal } = await import('/frame/modal.js');
    const { toast } = await import('/frame/toast.js');
    const el = document.getElementById('settingsModal');
    hideModal(el);
    const idle = el.className;
    showModal(el);
    hideModal(el);
    const closing = el.className;
    showModal(el);
    const back = el.className;
    await new Promise((r) => setTimeout(r, 220));
    const after = el.className;
    hideModal(el);
    await new Promise((r) => setTimeout(r, 220));
    toast('one');
    await new Promise((r) => setTimeout(r, 1000));
    toast('two');
    await new Promise((r) => setTimeout(r, 1000));
    const toastEl = document.getElementById('toast');
    const shown = [toastEl.textContent, toastEl.classList.contains('on')];
    await new Promise((r) => setTimeout(r, 900));
    return { idle, closing, back, after, final: el.className, shown, gone: toastEl.classList.contains('on') };
  });
  assert.deepEqual(result, {
    idle: 'modal-backdrop', closing: 'modal-backdrop closing', back: 'modal-backdrop on', after: 'modal-backdrop on',
    final: 'modal-backdrop', shown: ['two', true], gone: false,
  });
});

test('slugify and escapeHtml', async () => {
  const { page } = await openPage(env);
  const out = await page.evaluate(() => import('/core/dom.js').then(({ slugify, escapeHtml }) => ({
    slugs: [slugify('  Hello World  ', 3), slugify('!!!***', 2), slugify('!! **', 4), slugify('阅读 Guide: v2', 0), slugify('x'.repeat(60), 1)],
    html: escapeHtml(`<a href="x">it's & more</a>`),
  })));
  assert.deepEqual(out.slugs, ['hello-world-3', 'section-2', '--4', '阅读-guide-v2-0', `${'x'.repeat(48)}-1`]);
  assert.equal(out.html, `&lt;a href=&quot;x&quot;&gt;it's &amp; more&lt;/a&gt;`);
});

test('every message key the markup names exists in Chinese and English', async () => {
  const { page } = await openPage(env);
  const missing = await page.evaluate(() => import('/i18n/i18n.js').then(({ I18N }) => {
    const keys = new Set();
    for (const el of document.querySelectorAll('[data-i18n], [data-icon-label], [data-tip]')) {
      for (const key of [el.dataset.i18n, el.dataset.iconLabel, el.dataset.tip]) if (key) keys.add(key);
    }
    return [...keys].filter((key) => !I18N.en[key] || !I18N.zh[key]);
  }));
  assert.deepEqual(missing, []);
});
