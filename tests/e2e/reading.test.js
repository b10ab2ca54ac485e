// The reading themes in the real engine: every shipped face loads from the
// asset set (no fallback), and each theme's screenshot is kept under
// tests/out/ for a reader to look at, light and dark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { startProgram, makeHome, writeDoc, waitFor, inPage } from './driver.mjs';

const OUT = new URL('../out/reading/', import.meta.url);
import { mixedDoc } from '../page/fixtures/mixed-doc.mjs';

const RICH = readFileSync(new URL('../page/fixtures/rich.md', import.meta.url), 'utf8');
// The face each theme's text is set in, and the faces it ships.
const FACES = {
  grid: ['Quorvale Grid Sans', 'Quorvale Grid Display', 'Quorvale Grid Mono'],
  academic: ['Tinos'],
  terminal: ['JetBrains Mono'],
  typewriter: ['Courier Prime'],
  screenplay: ['Courier Prime'],
  default: ['JetBrains Mono'],
};

test('each theme loads its shipped faces and keeps the text; screenshots light and dark', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'rich.md', RICH);
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return !document.getElementById("prose").classList.contains("hidden")'), 60000, 'the document');
  mkdirSync(OUT, { recursive: true });
  for (const dark of [false, true]) {
    for (const [theme, faces] of Object.entries(FACES)) {
      const seen = await inPage(driver, async (theme, dark, faces) => {
        const { app } = await import('./core/state.js');
        const { applyTheme } = await import('./frame/theme.js');
        const reading = await import('./reading/framework.js');
        app.reading = theme;
        app.theme = dark ? 'dark' : 'light';
        applyTheme();
        const loaded = [];
        for (const face of faces) {
          const found = await document.fonts.load(`16px "${face}"`, 'Ag');
          loaded.push(found.length > 0 && found.every((f) => f.status === 'loaded'));
        }
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        for (let i = 0; i < 600 && !reading.readingSettled(); i++) await frame();
        const used = getComputedStyle(document.querySelector('#prose p')).fontFamily;
        return { loaded, used, text: document.getElementById('prose').innerText.length > 0 };
      }, theme, dark, faces);
      assert.deepEqual(seen.loaded, faces.map(() => true), `${theme}: ${faces.join(', ')}`);
      assert.ok(seen.text);
      if (theme !== 'default') assert.ok(seen.used.includes(faces[0]), `${theme} text face ${seen.used}`);
      writeFileSync(new URL(`${theme}-${dark ? 'dark' : 'light'}.png`, OUT), await driver.takeScreenshot(), 'base64');
    }
  }
});

// The engine keeps no scroll anchor: the page holds the reader's place.
test('the block at the top stays at the top across theme switches, the first while the text is being made', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'notes.md', mixedDoc(300));
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript(`const prose = document.getElementById('prose');
    return prose.getAttribute('aria-busy') === 'true' && prose.querySelectorAll(':scope > p').length > 80`), 60000, 'the text being made');
  // Put a paragraph at the top, then choose a theme in Settings.
  const choose = (theme, place) => inPage(driver, async (theme, place) => {
    if (place >= 0) {
      const wrap = document.getElementById('readerWrap');
      const block = [...document.querySelectorAll('#prose > p')][place];
      wrap.scrollTop += block.getBoundingClientRect().top - wrap.getBoundingClientRect().top;
      window.__atTop = block;
    }
    const busy = document.getElementById('prose').getAttribute('aria-busy') === 'true';
    document.querySelector(`#settingsModal input[name="readingPref"][value="${theme}"]`).click();
    return busy;
  }, theme, place);
  const settledDrift = async () => {
    await waitFor(() => inPage(driver, async () => {
      const reading = await import('./reading/framework.js');
      return document.getElementById('prose').getAttribute('aria-busy') !== 'true' && reading.readingSettled();
    }), 120000, 'the switch to settle');
    return inPage(driver, async () => {
      await document.fonts.ready;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const wrap = document.getElementById('readerWrap');
      const block = window.__atTop;
      const line = parseFloat(getComputedStyle(block).lineHeight) || parseFloat(getComputedStyle(block).fontSize) * 1.5;
      return Math.round(((block.getBoundingClientRect().top - wrap.getBoundingClientRect().top) / line) * 100) / 100;
    });
  };
  assert.equal(await choose('academic', 60), true, 'switched while the text was being made');
  const seen = [`academic ${await settledDrift()}`];
  for (const theme of ['screenplay', 'typewriter', 'grid', 'terminal', 'default']) {
    await choose(theme, -1);
    seen.push(`${theme} ${await settledDrift()}`);
  }
  assert.deepEqual(seen.filter((row) => Math.abs(Number(row.split(' ')[1])) > 1), [], seen.join(', '));
});

// A rule the engine drops fails without a word: the grid's highlight is told
// from the text around it only by its underline, so look for it drawn.
test('the grid theme draws the highlight\'s underline', async (t) => {
  const home = makeHome();
  const doc = writeDoc(home.work, 'marked.md', '# Notes\n\nPlain words and ==a marked passage== between them.\n');
  const program = await startProgram({ home, args: [doc] });
  t.after(() => program.quit());
  const { driver } = program;
  await waitFor(() => driver.executeScript('return !!document.querySelector("#prose:not(.hidden) mark")'), 60000, 'the document');
  await inPage(driver, async () => {
    const { app } = await import('./core/state.js');
    const { applyTheme } = await import('./frame/theme.js');
    const reading = await import('./reading/framework.js');
    app.reading = 'grid';
    app.theme = 'light';
    applyTheme();
    await document.fonts.ready;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    for (let i = 0; i < 600 && !reading.readingSettled(); i++) await frame();
  });
  const shot = async () => {
    await inPage(driver, () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return driver.takeScreenshot();
  };
  const drawn = await shot();
  assert.equal(await shot(), drawn, 'the paragraph is drawn the same twice');
  await inPage(driver, () => { document.querySelector('#prose mark').style.textDecorationLine = 'none'; });
  assert.notEqual(await shot(), drawn, 'the highlight is underlined');
});
