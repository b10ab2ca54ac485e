// Where a scroll frame's time goes in the program (WebKitGTK's engine), once
// a document is whole: the median frame while the text scrolls 120 px a
// frame, in three ways, against the floor (marked's HTML of the same text
// in a bare page, scrolled the same way):
//   built    the page as it is, its scroll listeners and their writes included
//   engine   the page's scroll listeners cut off: the engine's own frame
//   restyle  the same, with one colour change per frame on a small control
//            outside the text (what any write made while scrolling costs)
//   join     not a scroll: the median frame after one short paragraph joins
//            the end of the text, out of view (the part of the frame after
//            each slice joins that does not grow with the slice)
//
//   xvfb-run -a dbus-run-session node bench/scroll-frames.mjs [file.md | shape:BYTES ...]
//   e.g. shape mixed:1000000 (see bench/fixtures.mjs); build the program first.
import { startProgram, inPage, dismissGuide } from '../tests/e2e/driver.mjs';
import { readInputs, floorHtml } from './fixtures.mjs';
import { SCROLLING, sideBySide } from './measure.mjs';

const inputs = readInputs(process.argv.slice(2), 'scroll-frames.mjs');
const RUNS = Number(process.env.RUNS || 2);

async function measure(text, floor) {
  const program = await startProgram();
  try {
    await dismissGuide(program.driver);
    await program.driver.manage().setTimeouts({ script: 1200000 });
    return await inPage(program.driver, `async (source, floor) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      let scroller = document.getElementById('readerWrap');
      let control = document.getElementById('btnScrollTop');
      let text = document.getElementById('prose');
      if (floor) {
        for (const sheet of document.querySelectorAll('link[rel=stylesheet], style')) sheet.remove();
        document.body.className = '';
        document.body.innerHTML = source;
        scroller = document.scrollingElement;
        text = document.body;
        control = document.body.appendChild(document.createElement('span'));
      } else {
        const { render } = await import('/reader/reader.js');
        await render(source, 'bench.md');
      }
      const mark = document.createElement('style');
      mark.textContent = '.bench-restyle { color: #c00 !important; }';
      document.head.append(mark);
      for (let i = 0; i < 10; i += 1) await frame();
      const scroll = ${SCROLLING};
      const scrolling = (write) => {
        scroller.scrollTop = 0;
        return scroll(scroller, write);
      };
      const built = await scrolling(() => {});
      scroller.scrollTop = 0;
      const gaps = [];
      for (let i = 0; i < 9; i += 1) {
        const before = await frame();
        text.append(Object.assign(document.createElement('p'), { textContent: 'joined' }));
        gaps.push(await frame() - before);
      }
      const join = gaps.sort((a, b) => a - b)[gaps.length >> 1];
      scroller.addEventListener('scroll', (event) => event.stopImmediatePropagation(), { capture: true });
      const engine = await scrolling(() => {});
      const restyle = await scrolling(() => control.classList.toggle('bench-restyle'));
      return { built, engine, restyle, join };
    }`, floor ? floorHtml(text) : text, floor);
  } finally {
    await program.quit();
  }
}

console.log(`medians of ${RUNS} runs; ms per frame`);
await sideBySide(inputs, { runs: RUNS, columns: ['built', 'engine', 'restyle', 'join'], measure });
