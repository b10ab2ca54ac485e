// Screenshots of the main window for looking at (tests/out/), in both themes
// and two languages; the test itself only checks that nothing fails.
import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { setup, openPage } from './harness.mjs';

const OUT = fileURLToPath(new URL('../out/', import.meta.url));
let env;
before(async () => { env = await setup(); await mkdir(OUT, { recursive: true }); });
after(async () => { await env.close(); });

const DOC = '# Field notes\n\nA short document to look at the frame around the text.\n\n## Section\n\n- one\n- two\n\n```js\nconsole.log(1);\n```\n';

test('main window in light and dark, Chinese and English', async () => {
  for (const [theme, lang] of [['light', 'zh'], ['dark', 'en'], ['light', 'en'], ['dark', 'zh']]) {
    const storage = { 'quorvale.theme': theme, 'quorvale.lang': lang, 'quorvale.welcomed': '1', 'quorvale.reading': 'default' };
    const start = await openPage(env, { role: 'main', storage });
    await start.page.waitForTimeout(900);
    await start.page.screenshot({ path: `${OUT}frame-start-${theme}-${lang}.png` });
    await start.page.click('#btnSettings');
    await start.page.waitForTimeout(400);
    await start.page.screenshot({ path: `${OUT}frame-settings-${theme}-${lang}.png` });
    const doc = await openPage(env, { role: 'main', storage: { ...storage, 'quorvale.content': DOC, 'quorvale.filename': 'field-notes.md' } });
    await doc.page.waitForTimeout(900);
    await doc.page.screenshot({ path: `${OUT}frame-doc-${theme}-${lang}.png` });
    assert.deepEqual([...start.errors, ...doc.errors], [], `${theme} ${lang}`);
    await start.context.close();
    await doc.context.close();
  }
  const guide = await openPage(env, { role: 'main', storage: { 'quorvale.lang': 'en' } });
  await guide.page.waitForFunction(() => document.getElementById('guideModal').classList.contains('on'));
  for (let i = 1; i <= 4; i += 1) {
    await guide.page.waitForTimeout(700);
    await guide.page.screenshot({ path: `${OUT}frame-guide-${i}.png` });
    if (i < 4) await guide.page.click('#btnGuideNext');
  }
  const narrow = await openPage(env, { role: 'main', viewport: { width: 560, height: 700 }, storage: { 'quorvale.welcomed': '1', 'quorvale.lang': 'en', 'quorvale.content': DOC } });
  await narrow.page.waitForTimeout(600);
  await narrow.page.click('#btnMore');
  await narrow.page.screenshot({ path: `${OUT}frame-narrow-more.png` });
  assert.deepEqual([...guide.errors, ...narrow.errors], []);
});
