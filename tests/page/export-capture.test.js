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
    (await import('/export/capture.js')).captureRange(range);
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

test('a formula card carries every KaTeX face its formula uses and draws the radical at its height', async () => {
  const { page, errors } = await openWithDoc(env, { storage: { 'quorvale.content': '# T\n\nRoot $\\sqrt{\\pi} + \\lim_{x\\to 0} x$ end.\n' } });
  await page.waitForSelector('#prose .katex');
  await page.evaluate(async () => {
    const lib = await (await import('/export/capture.js')).loadHtmlToImage();
    const toBlob = lib.toBlob;
    // What the image is drawn from, read while the card is laid out.
    lib.toBlob = (card, options) => {
      const katex = [...card.querySelectorAll('.katex-html *')];
      window.__drawn = {
        css: options.fontEmbedCSS ?? '',
        families: [...new Set(katex.filter((el) => el.textContent.trim())
          .map((el) => getComputedStyle(el).fontFamily.split(',')[0].replace(/["']/g, '').trim()))],
        radical: card.querySelector('.sqrt svg').getBoundingClientRect().height,
      };
      lib.toBlob = toBlob;
      return toBlob(card, options);
    };
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('#prose p'));
    (await import('/export/capture.js')).captureRange(range);
  });
  await page.waitForFunction(() => !document.getElementById('btnCaptureSave').disabled);
  const drawn = await page.evaluate(() => window.__drawn);
  const live = await page.$eval('#prose .sqrt svg', (el) => el.getBoundingClientRect().height);
  assert.ok(drawn.families.includes('KaTeX_Main') && drawn.families.includes('KaTeX_Math'), drawn.families.join());
  for (const family of drawn.families) {
    const face = new RegExp(`@font-face \\{ font-family: "?${family}"?;[^}]*src: url\\("data:[^;]+;base64,[A-Za-z0-9+/=]{2000,}"\\)`);
    assert.match(drawn.css, face, `${family} goes into the image whole`);
  }
  assert.ok(Math.abs(drawn.radical - live) < 1, `the radical is ${drawn.radical}px high on the card, ${live}px on the page`);
  assert.deepEqual(errors, []);
});

test('an academic card numbers each of its lines with the page line of its first word, and leaves continuations blank', async () => {
  const words = Array.from({ length: 160 }, (_, i) => `w${String(i).padStart(3, '0')}`);
  const { page, errors } = await openWithDoc(env, {
    viewport: { width: 900, height: 800 },
    storage: { 'quorvale.reading': 'academic', 'quorvale.content': `# Paper\n\nOpening line.\n\n${words.join(' ')}\n` },
  });
  // Fonts landing and the numbers' own column change the text's height,
  // and each change measures the lines again, with none held meanwhile: the
  // card is made once no measurement is pending.
  await page.waitForFunction(async () => {
    await document.fonts.ready;
    const { readingStates, readingSettled } = await import('/reading/framework.js');
    return readingSettled() && readingStates.get(document.getElementById('prose'))?.positions?.length > 10;
  });
  await page.evaluate(async () => {
    const lib = await (await import('/export/capture.js')).loadHtmlToImage();
    const toBlob = lib.toBlob;
    lib.toBlob = async (card, options) => {
      window.__labels = [...card.querySelectorAll('.capture-line')]
        .map((label) => [Number(label.textContent), /\S+/.exec(label.nextSibling?.textContent ?? '')?.[0] ?? '']);
      // The image must set the text at the card's sizes, or its lines wrap elsewhere than the numbers.
      const svg = decodeURIComponent((await lib.toSvg(card, options)).split(',')[1]);
      const drawn = new DOMParser().parseFromString(svg, 'image/svg+xml');
      const size = (root) => [...root.querySelectorAll('.capture-prose p, .capture-line')].map((el) => el.style.fontSize || getComputedStyle(el).fontSize);
      window.__sizes = { card: [...card.querySelectorAll('.capture-prose p, .capture-line')].map((el) => getComputedStyle(el).fontSize), drawn: size(drawn) };
      lib.toBlob = toBlob;
      return toBlob(card, options);
    };
    const text = document.querySelectorAll('#prose p')[1].firstChild;
    const range = document.createRange();
    range.setStart(text, text.data.indexOf('w003') - 1);
    range.setEnd(text, text.data.indexOf('w150'));
    // Asked while the lines are being measured again (a resize, a font
    // landing), the card waits for that measurement.
    const { readingStates, measureReading } = await import('/reading/framework.js');
    measureReading(readingStates.get(document.getElementById('prose')));
    (await import('/export/capture.js')).captureRange(range);
  });
  await page.waitForFunction(() => !document.getElementById('btnCaptureSave').disabled);
  const sizes = await page.evaluate(() => window.__sizes);
  assert.deepEqual(sizes.drawn, sizes.card);
  const { labels, expected } = await page.evaluate(async () => {
    const { readingStates } = await import('/reading/framework.js');
    const prose = document.getElementById('prose');
    const { positions } = readingStates.get(prose);
    const text = prose.querySelectorAll('p')[1].firstChild;
    const lineOf = (word) => {
      const range = document.createRange();
      range.setStart(text, text.data.indexOf(word));
      range.setEnd(text, text.data.indexOf(word) + 1);
      const box = range.getBoundingClientRect();
      const y = box.top + box.height / 2 - prose.getBoundingClientRect().top;
      return positions.reduce((best, p, i) => (Math.abs(p - y) < Math.abs(positions[best] - y) ? i : best), 0) + 1;
    };
    return { labels: window.__labels, expected: window.__labels.map(([, word]) => lineOf(word)) };
  });
  assert.ok(labels.length >= 4, `card lines numbered: ${labels.length}`);
  assert.ok(labels.every(([, word]) => /^w\d{3}$/.test(word)), JSON.stringify(labels));
  assert.deepEqual(labels.map(([n]) => n), expected);
  assert.ok(expected.some((n, i) => i && n - expected[i - 1] > 1), 'the page breaks its lines sooner than the card');
  assert.deepEqual(errors, []);
});
