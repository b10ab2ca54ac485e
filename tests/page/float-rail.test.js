// The floating reader's frame: the side rail's "Aa" panel with its own
// reading-theme switcher, and the neutral skin of the default theme.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { openFloatPage } from './float-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const look = (page) => page.evaluate(() => {
  const style = (sel) => getComputedStyle(document.querySelector(sel));
  return {
    list: style('#floatReading').flexDirection,
    page: style('.main-area').backgroundColor,
    column: style('.reader-wrap').backgroundColor,
    text: style('#prose').fontSize,
  };
});

test('the panel lists the themes in one row in Chinese and Korean, else in a column; the neutral skin is the default theme\'s', async () => {
  const cases = [
    { document: { lang: 'en' }, list: 'column', page: 'rgb(244, 244, 244)', column: 'rgb(255, 255, 255)' },
    { document: { lang: 'zh' }, list: 'row' },
    { document: { lang: 'ko', theme: 'dark' }, list: 'row', page: 'rgb(18, 18, 18)', column: 'rgb(23, 23, 23)' },
    { document: { theme: 'dark', tone: 'paper' }, notColumn: 'rgb(23, 23, 23)' },
    { document: { theme: 'dark', reading: 'terminal' }, notColumn: 'rgb(23, 23, 23)' },
    // A narrow floating reader keeps the size chosen, below the main window's 16px floor.
    { document: { size: 14 }, viewport: { width: 380, height: 600 }, text: '14px' },
  ];
  for (const { document, viewport, notColumn, ...want } of cases) {
    const { page, errors } = await openFloatPage(env, { document, viewport, colorScheme: document.theme || 'light' });
    const got = await look(page);
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${JSON.stringify(document)} ${key}`);
    if (notColumn) assert.notEqual(got.column, notColumn, JSON.stringify(document));
    assert.deepEqual(errors, []);
    await page.context().close();
  }
});

test('the panel opens on hover and stays reachable over the bridge below the "Aa" button', async () => {
  const { page } = await openFloatPage(env);
  const box = await page.locator('#typeControls').boundingBox();
  const point = (x, y) => page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('#typeControls') !== null, [x, y]);
  // Closed: the list takes no pointer.
  const last = await page.locator('#floatReading [data-reading="screenplay"]').boundingBox();
  assert.equal(await point(last.x + last.width / 2, last.y + last.height / 2), false);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  // Straight down from "Aa" towards the list's lower end: still inside.
  assert.equal(await point(box.x + box.width / 2, box.y + box.height + 60), true);
  assert.equal(await point(last.x + last.width / 2, last.y + last.height / 2), true);
  // Below the panel the rail is itself again.
  assert.equal(await point(box.x + box.width / 2, last.y + last.height + 30), false);
});

test('the switcher changes only this window\'s reading theme and keeps the pressed button in step', async () => {
  const { page, errors } = await openFloatPage(env, { storage: { 'quorvale.lang': 'en', 'quorvale.reading': 'academic' } });
  const stored = () => page.evaluate(() => JSON.stringify(Object.entries(localStorage).sort()));
  const before = await stored();
  const pressed = () => page.$$eval('#floatReading [aria-pressed="true"]', (els) => els.map((el) => el.dataset.reading));
  assert.equal(await page.getAttribute('html', 'data-reading'), 'default');
  assert.deepEqual(await pressed(), ['default']);
  await page.hover('#typeControls');
  await page.click('#floatReading [data-reading="terminal"]');
  assert.equal(await page.getAttribute('html', 'data-reading'), 'terminal');
  assert.deepEqual(await pressed(), ['terminal']);
  // The buttons' names come from the message table.
  assert.deepEqual(await page.$$eval('#floatReading button', (els) => els.map((el) => el.textContent)),
    ['Grid', 'Classic', 'Academic', 'Terminal', 'Typewriter', 'Screenplay']);
  assert.equal(await stored(), before);
  assert.deepEqual(errors, []);
});
