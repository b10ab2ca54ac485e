import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { answer, toastText } from './docs-helpers.mjs';
import { openWithDoc, callsOf } from './export-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const HOSTILE = '# Title\n\nFirst <img src="x" onerror="window.__pwned = 1"> words <b onclick="window.__pwned=2">bold</b>.\n\n'
  + '<svg><script>window.__pwned = 3</script></svg>\n\n```html\n<script>window.__pwned = 4</script>\n```\n\nLast paragraph.\n';

// Makes a card of a passage from the first paragraph into the middle of the
// code block; answers the image's size, the card's foot and the
// widened selection's end.
async function capture(page) {
  await page.evaluate(async () => {
    const p = document.querySelector('#prose p');
    const code = document.querySelector('#prose pre code');
    const range = document.createRange();
    range.setStart(p.firstChild, 2);
    range.setEnd(code.firstChild.firstChild || code.firstChild, 3);
    window.__cardHtml = '';
    new MutationObserver(() => {
      const card = document.querySelector('#captureHost .capture-card');
      if (card) window.__cardHtml = card.outerHTML;
    }).observe(document.getElementById('captureHost'), { childList: true });
    (await import('/core/hooks.js')).hook('captureRange', range);
  });
  await page.waitForFunction(() => !document.getElementById('btnCaptureSave').disabled);
  return page.evaluate(async () => {
    const img = document.getElementById('captureImg');
    await img.decode();
    const card = new DOMParser().parseFromString(window.__cardHtml, 'text/html').querySelector('.capture-card');
    return {
      natural: [img.naturalWidth, img.naturalHeight],
      shown: parseFloat(img.style.width),
      foot: card.querySelector('.capture-foot').textContent,
      code: card.querySelector('pre')?.textContent.includes('window.__pwned = 4') ?? false,
      host: document.getElementById('captureHost').children.length,
    };
  });
}

test('a passage becomes a 720 px card rendered at twice its size, with the signature and the name at its foot', async () => {
  const { page, errors } = await openWithDoc(env, { storage: { 'quorvale.content': HOSTILE } });
  const card = await capture(page);
  assert.equal(card.natural[0], 1440);
  assert.equal(card.shown, 720);
  assert.equal(card.foot, 'Quorvale· notes.md');
  assert.equal(card.code, true, 'a code block at the end is taken whole');
  assert.equal(card.host, 0, 'the off-screen host is emptied');
  assert.equal(await page.$eval('#captureModal', (el) => el.classList.contains('on')), true);

  // A signature change in the dialog redraws the card without closing it.
  await page.click('#captureModal label:has(input[value="custom"])');
  await page.fill('#capBylineText', 'Rowan\u0085 Writes');
  await page.press('#capBylineText', 'Enter');
  await page.waitForFunction(() => window.__cardHtml.includes('Rowan'));
  assert.match(await page.evaluate(() => window.__cardHtml), /<b>Rowan  Writes<\/b><span>· notes\.md<\/span>/);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.byline')), '{"mode":"custom","text":"Rowan  Writes"}');
  await page.click('#captureModal label:has(input[value="none"])');
  await page.waitForFunction(() => /capture-foot"><span>notes\.md<\/span><\/div>/.test(window.__cardHtml));
  assert.equal(await page.evaluate(() => window.__pwned ?? null), null, 'nothing of the document ran');
  assert.deepEqual(errors, []);
});

test('saving a card sends its PNG bytes and name to the shell, and tells the shell\'s error', async () => {
  const { page, errors } = await openWithDoc(env, { answers: { save_image: '/home/reader/notes.png' } });
  await capture(page);
  await page.click('#btnCaptureSave');
  const [args] = await callsOf(page, 'save_image');
  assert.match(args.name, /^notes-\d{8}-\d{4}\.png$/);
  assert.deepEqual(args.data.slice(0, 8), [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  await page.waitForFunction(() => window.__lastToast === 'Image saved');

  await answer(page, 'save_image', null);
  await page.click('#btnCaptureSave');
  await callsOf(page, 'save_image', 2);
  await answer(page, 'save_image', { error: 'Not a PNG image' });
  await page.click('#btnCaptureSave');
  await callsOf(page, 'save_image', 3);
  await page.waitForFunction(() => window.__lastToast && window.__lastToast !== 'Image saved');
  assert.equal(await toastText(page), 'Capture failed: Not a PNG image');
  assert.deepEqual(errors, []);
});

test('in a plain browser a card downloads under its name, and copying writes a PNG', async () => {
  const { page, errors } = await openWithDoc(env, { role: 'browser', permissions: ['clipboard-read', 'clipboard-write'] });
  await capture(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btnCaptureSave')]);
  assert.match(download.suggestedFilename(), /^notes-\d{8}-\d{4}\.png$/);
  assert.equal(await toastText(page), 'Image saved');
  await page.click('#btnCaptureCopy');
  await page.waitForFunction(() => window.__lastToast);
  assert.equal(await toastText(page), 'Image copied');
  const types = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types));
  assert.deepEqual(types, ['image/png']);
  assert.deepEqual(errors, []);
});
