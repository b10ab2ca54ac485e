// Reading themes in headless Chromium: for each theme, the time from a theme
// switch to the page fully settled (every line number or sheet placed),
// printed beside the default theme's render of the same document, and the
// longest main-thread task while it settles, overall and after the switch's
// first frame (the restyle itself is one engine task). Aim: settled within 2x of the
// render, no task over 50 ms.
//
//   node bench/reading.mjs [file.md ...]
//
// Without files it uses the Node changelog when the machine has it and a
// generated 300-page screenplay.
import { existsSync, readFileSync } from 'node:fs';
import { startServer, launchBrowser } from '../tests/page/harness.mjs';

const THEMES = ['grid', 'academic', 'terminal', 'typewriter', 'screenplay'];

function screenplay(scenes) {
  const parts = ['# The Long Night', '> Written by\n> Someone'];
  for (let i = 1; i <= scenes; i += 1) {
    parts.push(`## ${i}. INT. ROOM ${i} - NIGHT`, `Action in room ${i}, described at some length so the line wraps once or twice on a sheet.`,
      '**ANN**', '(quietly)', 'A line of dialogue that runs for a while.', 'More action between the lines.',
      '**ANN**', 'Back again, after the action.', 'CUT TO:');
  }
  return parts.join('\n\n');
}

const inputs = [];
const files = process.argv.slice(2);
for (const file of files.length ? files : ['/usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md']) {
  if (existsSync(file)) inputs.push([file, readFileSync(file, 'utf8')]);
}
if (!files.length) inputs.push(['generated screenplay, 220 scenes (under the 2,000-block sheet limit)', screenplay(220)]);

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  for (const [label, md] of inputs) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript(() => {
      localStorage.setItem('quorvale.welcomed', '1');
      localStorage.setItem('quorvale.reading', 'default');
    });
    const page = await context.newPage();
    await page.goto(`${url}index.html`);
    const rows = await page.evaluate(async ({ md, themes }) => {
      const reader = await import('/reader/reader.js');
      const reading = await import('/reading/framework.js');
      const { app } = await import('/core/state.js');
      const { applyTheme } = await import('/frame/theme.js');
      let longest = 0;
      let settling = 0;
      let switched = Infinity;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          longest = Math.max(longest, entry.duration);
          if (entry.startTime >= switched) settling = Math.max(settling, entry.duration);
        }
      }).observe({ type: 'longtask' });
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const settle = async () => {
        while (!reading.readingSettled()) await frame();
      };
      const t0 = performance.now();
      // A long text is made in slices: the render answers when it is whole.
      await reader.render(md, 'bench.md');
      await frame();
      const renderMs = performance.now() - t0;
      await settle();
      const out = [{ theme: 'default (render)', settleMs: renderMs, longest: 0 }];
      for (const theme of themes) {
        longest = 0;
        settling = 0;
        switched = Infinity;
        const start = performance.now();
        app.reading = theme;
        applyTheme();
        // The switch restyles the whole document in one engine task; what
        // comes after the first frame is the theme's own settling work.
        await frame();
        switched = performance.now();
        await settle();
        await frame();
        out.push({
          theme, settleMs: performance.now() - start, longest, settling,
          ratio: (performance.now() - start) / renderMs,
          lines: document.querySelectorAll('.academic-lines > span').length,
          sheets: document.querySelectorAll('.sp-head').length,
        });
      }
      return out;
    }, { md, themes: THEMES });
    console.log(`\n${label} (${(md.length / 1024).toFixed(0)} KB)`);
    for (const row of rows) {
      console.log(`  ${row.theme.padEnd(18)} settled ${row.settleMs.toFixed(0).padStart(6)} ms` +
        (row.ratio ? `  (${row.ratio.toFixed(2)}x render)  longest task ${row.longest.toFixed(0)} ms,` +
          ` after the first frame ${row.settling.toFixed(0)} ms` : '') +
        (row.sheets ? `  ${row.sheets} running heads` : ''));
    }
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
