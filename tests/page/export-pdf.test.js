import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { answer, openMain, toastText } from './docs-helpers.mjs';
import { openWithDoc, callsOf, preview } from './export-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const SIZES = ['A4', 'Letter', 'A5', 'Phone', 'Wide16x9', 'Tall9x16', 'Square'];

async function openDialog(page) {
  await page.keyboard.press('Control+p');
  await page.waitForSelector('#pdfModal.on');
}

const choose = (page, name, value) => page.click(`#pdfModal label:has(input[name="${name}"][value="${value}"])`);

// Waits until the latest export asked for carries `expected` options.
function lastOptions(page, expected) {
  return page.waitForFunction((expected) => {
    const last = window.__standIn.calls.filter((c) => c.command === 'prepare_pdf').at(-1);
    return last && JSON.stringify(last.args.options) === JSON.stringify(expected);
  }, expected);
}

test('every page shape and margin is sent to the shell and stored', async () => {
  // A refused export draws nothing: only the options matter here.
  const { page, errors } = await openWithDoc(env, { answers: { prepare_pdf: { error: 'A PDF export is already running' } } });
  await openDialog(page);
  const first = await callsOf(page, 'prepare_pdf');
  assert.deepEqual(first[0].options, { size: 'A4', margin: 'normal', pages: true, bylineMode: 'quorvale', byline: '' });
  assert.equal(first[0].document.name, 'notes.md');
  for (const margin of ['compact', 'normal']) {
    await choose(page, 'pdfMargin', margin);
    for (const size of margin === 'compact' ? SIZES.slice(1) : SIZES) {
      await choose(page, 'pdfSize', size);
      await lastOptions(page, { size, margin, pages: true, bylineMode: 'quorvale', byline: '' });
    }
  }
  await choose(page, 'pdfHeader', '0');
  await lastOptions(page, { size: 'Square', margin: 'normal', pages: false, bylineMode: 'quorvale', byline: '' });
  const stored = await page.evaluate(() => ['pdfSize', 'pdfMargin', 'pdfHeader'].map((k) => localStorage.getItem(`quorvale.${k}`)));
  assert.deepEqual(stored, ['Square', 'normal', '0']);
  assert.equal(await page.$eval('#pdfSheet', (el) => el.style.aspectRatio), '1 / 1');
  assert.deepEqual(errors, []);
});

test('the preview is drawn from the real PDF and made again after a change, discarding the old one', async () => {
  const { page, errors } = await openWithDoc(env, { answers: { prepare_pdf: preview('100', 2) } });
  // The library's workers, counted as they start and end.
  await page.evaluate(() => {
    const Native = window.Worker;
    window.__workers = { made: 0, ended: 0 };
    window.Worker = class extends Native {
      constructor(...args) { super(...args); window.__workers.made += 1; }
      terminate() { window.__workers.ended += 1; super.terminate(); }
    };
  });
  await openDialog(page);
  await page.waitForFunction(() => document.querySelectorAll('#pdfPages canvas').length === 2);
  assert.equal(await page.$eval('#pdfCount', (el) => el.textContent), '2 pages');
  // The pages show before the drawing has ended; saving opens once it has.
  await page.waitForFunction(() => !document.getElementById('btnPdfGo').disabled);
  const width = await page.$eval('#pdfPages canvas', (el) => parseFloat(el.style.width));
  assert.ok(width > 200 && width <= 620, `a portrait page is drawn at most 620 px wide (${width})`);

  await answer(page, 'prepare_pdf', preview('200', 3, 'notes.pdf', [842, 595]));
  await choose(page, 'pdfSize', 'Wide16x9');
  await page.waitForFunction(() => document.querySelectorAll('#pdfPages canvas').length === 3);
  assert.equal(await page.$eval('#pdfCount', (el) => el.textContent), '3 pages');
  assert.deepEqual(await callsOf(page, 'discard_pdf_preview'), [{ id: '100' }]);

  // The overview, then back to a page with a click.
  await page.click('[data-pdf-view="grid"]');
  assert.equal(await page.$eval('#pdfPages', (el) => el.classList.contains('grid')), true);
  assert.equal(await page.$eval('#pdfPages', (el) => el.style.getPropertyValue('--pdf-thumb')), '190px');
  await page.click('#pdfPages .pdf-page[data-page="2"]');
  assert.equal(await page.$eval('[data-pdf-view="pages"]', (el) => el.getAttribute('aria-pressed')), 'true');

  // A signature change redraws in place: the old pages stay until the new ones come.
  await answer(page, 'prepare_pdf', preview('300', 1, 'notes.pdf', [842, 595]));
  await page.click('#pdfModal label:has(input[name="pdfByline"][value="none"])');
  assert.deepEqual((await callsOf(page, 'discard_pdf_preview', 2)).at(-1), { id: '200' });
  assert.equal((await callsOf(page, 'prepare_pdf')).at(-1).options.bylineMode, 'none');
  await page.waitForFunction(() => document.querySelectorAll('#pdfPages canvas').length === 1);
  assert.equal(await page.$eval('#pdfPages', (el) => el.classList.contains('refreshing')), false);

  // Closing discards the shown preview, and ends the one worker that read
  // all three.
  await page.click('#btnPdfCancel');
  assert.deepEqual((await callsOf(page, 'discard_pdf_preview', 3)).at(-1), { id: '300' });
  assert.deepEqual(await page.evaluate(() => window.__workers), { made: 1, ended: 1 });
  assert.deepEqual(errors, []);
});

test('saving: a path closes the dialog, a cancelled dialog keeps the preview, errors are told with their text', async () => {
  const { page, errors } = await openWithDoc(env, { answers: { prepare_pdf: preview('7', 1), save_pdf_preview: null } });
  await openDialog(page);
  await page.waitForSelector('#pdfPages canvas');
  await page.click('#btnPdfGo');
  assert.deepEqual(await callsOf(page, 'save_pdf_preview'), [{ id: '7' }]);
  await page.waitForFunction(() => !document.getElementById('btnPdfGo').disabled);
  assert.equal(await page.$eval('#pdfModal', (el) => el.classList.contains('on')), true);

  await answer(page, 'save_pdf_preview', { error: 'PDF preview expired; please generate it again' });
  await page.click('#btnPdfGo');
  await callsOf(page, 'save_pdf_preview', 2);
  await page.waitForFunction(() => window.__lastToast);
  assert.equal(await toastText(page), 'PDF export failed: PDF preview expired; please generate it again');
  assert.equal(await page.$eval('#pdfModal', (el) => el.classList.contains('on')), true);

  await answer(page, 'save_pdf_preview', '/home/reader/notes.pdf');
  await page.click('#btnPdfGo');
  await page.waitForFunction(() => !document.getElementById('pdfModal').classList.contains('on'));
  assert.equal(await toastText(page), 'PDF saved');

  // A failed export: its text on the pane, and Retry asks again at once.
  await answer(page, 'prepare_pdf', { error: 'A PDF export is already running' });
  await openDialog(page);
  await page.waitForSelector('#btnPdfRetry:not([hidden])');
  assert.equal(await page.$eval('#pdfPreviewStatus', (el) => el.textContent), 'PDF export failed: A PDF export is already running');
  assert.equal(await page.$eval('#btnPdfGo', (el) => el.disabled), true);
  const before = (await callsOf(page, 'prepare_pdf')).length;
  await answer(page, 'prepare_pdf', preview('8', 1));
  await page.click('#btnPdfRetry');
  await page.waitForSelector('#pdfPages canvas');
  assert.equal((await callsOf(page, 'prepare_pdf')).length, before + 1);
  assert.deepEqual(errors, []);
});

test('a PDF the library cannot read shows in the fallback frame, served on the page origin under its policy, and saves as usual', async () => {
  const unreadable = { id: '9', bytes: [...Buffer.from('%PDF-1.4 not really a PDF')], name: 'notes.pdf' };
  const { page, errors } = await openWithDoc(env, { answers: { prepare_pdf: unreadable, save_pdf_preview: '/home/reader/notes.pdf' } });
  const refused = [];
  page.on('console', (message) => { if (/Content Security Policy/i.test(message.text())) refused.push(message.text()); });
  await page.evaluate(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await openDialog(page);
  await page.waitForSelector('#pdfPreviewFrame.ready:not([hidden])');
  const src = await page.$eval('#pdfPreviewFrame', (el) => el.getAttribute('src'));
  assert.equal(src, 'pdf-preview/9.pdf#toolbar=0&navpanes=0&view=FitH');
  // The frame really went there: a refused frame ends on an error page.
  await page.waitForFunction(() => window.__violations.length > 0
    || /\/pdf-preview\/9\.pdf#/.test(document.getElementById('pdfPreviewFrame').contentWindow?.location.href));
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(refused, []);
  assert.equal(await page.$eval('#pdfPages', (el) => el.hidden), true);
  assert.equal(await page.$eval('#pdfPreviewStatus', (el) => el.hidden), true);

  await page.click('#btnPdfGo');
  assert.deepEqual(await callsOf(page, 'save_pdf_preview'), [{ id: '9' }]);
  await page.waitForFunction(() => !document.getElementById('pdfModal').classList.contains('on'));
  assert.equal(await page.$eval('#pdfPreviewFrame', (el) => el.hasAttribute('src') || !el.hidden), false);
  assert.deepEqual(errors, []);
});

test('a choice made while an export runs is made once that export ends, and a stale answer is discarded', async () => {
  const { page, errors } = await openWithDoc(env);
  // The stand-in holds prepare_pdf until the test lets each answer go.
  await page.evaluate(() => {
    const standIn = window.__standIn;
    const invoke = window.__BRIDGE__.core.invoke;
    standIn.held = [];
    window.__BRIDGE__.core.invoke = (command, args) => {
      if (command !== 'prepare_pdf') return invoke(command, args);
      standIn.calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve) => standIn.held.push(resolve));
    };
  });
  await openDialog(page);
  await callsOf(page, 'prepare_pdf');
  await choose(page, 'pdfSize', 'A5');
  await choose(page, 'pdfSize', 'Letter');
  await page.waitForFunction(() => document.getElementById('pdfPreviewPane').getAttribute('aria-busy') === 'true');
  const bytes = preview('1', 1).bytes;
  await page.evaluate((bytes) => window.__standIn.held.shift()({ id: 'old', bytes, name: 'notes.pdf' }), bytes);
  const all = await callsOf(page, 'prepare_pdf', 2);
  assert.equal(all.length, 2, 'one further export for the queued choices');
  assert.equal(all[1].options.size, 'Letter');
  assert.deepEqual(await callsOf(page, 'discard_pdf_preview'), [{ id: 'old' }]);
  await page.evaluate((bytes) => window.__standIn.held.shift()({ id: 'new', bytes, name: 'notes.pdf' }), bytes);
  await page.waitForSelector('#pdfPages canvas');
  assert.deepEqual(errors, []);
});

test('in a plain browser there is no preview: Save PDF prints the page with the chosen sheet', async () => {
  const { page, errors } = await openWithDoc(env, { role: 'browser' });
  await page.evaluate(() => { window.print = () => { window.__printed = document.getElementById('printSizeStyle').textContent; }; });
  await openDialog(page);
  assert.equal(await page.$eval('#pdfPreviewPane', (el) => el.hidden), true);
  await choose(page, 'pdfSize', 'A5');
  await choose(page, 'pdfMargin', 'compact');
  await page.click('#btnPdfGo');
  await page.waitForFunction(() => window.__printed);
  const rule = await page.evaluate(() => window.__printed);
  assert.match(rule, /^@page \{ size: 148mm 210mm; margin: 16mm 12mm 16mm;/);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('print-layout')), true);
  assert.equal(await page.$eval('#pdfModal', (el) => el.classList.contains('on')), false);
  assert.deepEqual(errors, []);
});

test('the note that Windows saves the previewed PDF shows only with the live preview on Windows', async () => {
  const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36';
  const cases = [
    { role: 'main', userAgent: undefined, shown: false },
    { role: 'main', userAgent: WINDOWS, shown: true },
    { role: 'browser', userAgent: WINDOWS, shown: false },
    { role: 'browser', userAgent: undefined, shown: false },
  ];
  for (const { role, userAgent, shown } of cases) {
    const { page, errors } = await openWithDoc(env, { role, userAgent, answers: { prepare_pdf: preview('1', 1) } });
    await openDialog(page);
    const note = await page.$eval('#pdfNote', (el) => ({ hidden: el.hidden, visible: el.checkVisibility(), text: el.textContent }));
    assert.deepEqual(note, { hidden: !shown, visible: shown, text: 'Windows saves the exact PDF shown in the preview' },
      `${role} ${userAgent ? 'on Windows' : 'here'}`);
    // The buttons keep to the right without the note.
    const [foot, go] = await page.$$eval('#pdfModal .modal-foot, #btnPdfGo', (els) => els.map((el) => el.getBoundingClientRect().right));
    assert.ok(foot - go < 2, `Save PDF ends at the foot's right edge (${go} of ${foot})`);
    assert.deepEqual(errors, []);
    await page.context().close();
  }
});

test('an empty document opens no dialog', async () => {
  const { page } = await openMain(env, { storage: { 'quorvale.content': '  \n' } });
  await page.keyboard.press('Control+p');
  assert.equal(await page.$eval('#pdfModal', (el) => el.classList.contains('on')), false);
  assert.deepEqual(await page.evaluate(() => window.__standIn.calls.filter((c) => c.command === 'prepare_pdf')), []);
});
