import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const step = (page) => page.evaluate(() => ({
  shift: document.getElementById('guideTrack').style.transform,
  inert: [...document.querySelectorAll('.guide-slide')].map((s) => s.inert),
  dots: [...document.querySelectorAll('#guideDots button')].map((d) => d.getAttribute('aria-selected')),
  prevHidden: document.getElementById('btnGuidePrev').hidden,
  next: document.getElementById('btnGuideNext').textContent,
}));
const open = (page) => page.evaluate(() => document.getElementById('guideModal').classList.contains('on'));

test('the guide pages through four slides by buttons, dots and arrow keys', async () => {
  const { page, errors } = await openPage(env, { storage: { 'quorvale.lang': 'en' } });
  await page.click('#btnDemo');
  assert.deepEqual(await step(page), {
    shift: 'translateX(0%)', inert: [false, true, true, true], dots: ['true', 'false', 'false', 'false'], prevHidden: true, next: 'Next',
  });
  await page.click('#btnGuideNext');
  assert.equal((await step(page)).shift, 'translateX(-100%)');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual((await step(page)).dots, ['false', 'false', 'true', 'false']);
  await page.click('#guideDots button:nth-child(4)');
  assert.deepEqual(await step(page), {
    shift: 'translateX(-300%)', inert: [true, true, true, false], dots: ['false', 'false', 'false', 'true'], prevHidden: false, next: 'Get started',
  });
  await page.focus('#btnGuideNext');
  await page.keyboard.press('ArrowRight');
  assert.equal((await step(page)).shift, 'translateX(-300%)', 'nothing past the last slide');
  await page.click('#btnGuideNext');
  assert.equal(await open(page), false);
  // Reopening starts at the first slide; the backdrop closes it, the card does not.
  await page.click('#btnDemo');
  assert.equal((await step(page)).shift, 'translateX(0%)');
  assert.equal(await page.evaluate(() => document.getElementById('guideDots').children.length), 4);
  await page.click('.guide-card h3');
  assert.equal(await open(page), true);
  await page.mouse.click(20, 400);
  assert.equal(await open(page), false);
  assert.deepEqual(errors, []);
});

test('the sample button opens the welcome document in the interface language', async () => {
  for (const [lang, name, title] of [['en', 'Welcome to Quorvale.md', 'Welcome to Quorvale'], ['zh', '欢迎使用 Quorvale.md', '欢迎使用 Quorvale'], ['ja', 'Quorvale.md へようこそ', 'Welcome to Quorvale']]) {
    const { page, errors, context } = await openPage(env, { storage: { 'quorvale.lang': lang } });
    await page.click('#btnDemo');
    await page.click('#guideDots button:nth-child(4)');
    await page.click('#btnGuideSample');
    assert.equal(await open(page), false);
    await page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
    await page.waitForFunction((want) => document.getElementById('fileName').textContent === want, name);
    assert.match(await page.textContent('#prose'), new RegExp(title));
    assert.equal(await page.isVisible('#emptyState'), false);
    assert.deepEqual(errors, [], lang);
    await context.close();
  }
});

test('the welcome texts follow the same outline', async () => {
  const { page } = await openPage(env);
  const outline = await page.evaluate(() => import('/welcome/welcome-doc.js').then(({ WELCOME_MD_EN, WELCOME_MD_ZH }) => [WELCOME_MD_EN, WELCOME_MD_ZH].map((md) => ({
    headings: md.split('\n').filter((l) => /^#{1,3} /.test(l)).map((l) => l.match(/^#+/)[0].length),
    links: [...md.matchAll(/\]\((quorvale:\/\/reading\/\w+)\)/g)].map((m) => m[1]),
    blocks: ['> [!TIP]', '```js', '```mermaid', '$$', '[^1]:', '\n---\n', '| --- | --- |'].map((b) => md.includes(b)),
    rows: md.split('\n').filter((l) => l.startsWith('| ') && !l.startsWith('| ---')).length,
  }))));
  assert.deepEqual(outline[0], outline[1]);
  assert.deepEqual(outline[0].headings, [1, 2, 2, 2, 3, 2, 2, 2]);
  assert.deepEqual(outline[0].links, ['quorvale://reading/academic', 'quorvale://reading/terminal', 'quorvale://reading/typewriter', 'quorvale://reading/default']);
  assert.ok(outline[0].blocks.every(Boolean));
  assert.equal(outline[0].rows, 6);
});

test('the welcome texts name the controls as the interface labels them', async () => {
  const { page } = await openPage(env);
  const missing = await page.evaluate(async () => {
    const { WELCOME_MD_EN, WELCOME_MD_ZH } = await import('/welcome/welcome-doc.js');
    const { I18N } = await import('/i18n/i18n.js');
    const keys = ['focus', 'wideLabel', 'settings', 'recentTitle', 'exportPdf', 'loadDemo'];
    return [
      ...keys.filter((key) => !WELCOME_MD_ZH.includes(`“${I18N.zh[key]}”`)).map((key) => `zh ${key}`),
      ...keys.filter((key) => !WELCOME_MD_EN.includes(` ${I18N.en[key]} `)).map((key) => `en ${key}`),
    ];
  });
  assert.deepEqual(missing, []);
});

test('a try-on button opens the welcome document and hands the theme over', async () => {
  const { page } = await openPage(env, { storage: { 'quorvale.lang': 'en' } });
  const stored = await page.evaluate(() => localStorage.getItem('quorvale.reading'));
  await page.click('#btnDemo');
  await page.click('#btnGuideNext');
  await page.click('[data-try="terminal"]');
  // The name shows once the document's first part is made, which may be after the click returns.
  await page.waitForFunction(() => document.getElementById('fileName').textContent === 'Welcome to Quorvale.md');
  const tried = await page.evaluate(() => ({
    reading: document.documentElement.dataset.reading,
    banner: document.getElementById('themeTryBanner').hidden ? null : document.getElementById('themeTryBanner').textContent,
    stored: localStorage.getItem('quorvale.reading'),
  }));
  assert.deepEqual(tried, { reading: 'terminal', banner: 'Trying Terminal', stored });
});
