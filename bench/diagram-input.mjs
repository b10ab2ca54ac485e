// Bad diagram input inside the real program (WebKitGTK's engine): a huge
// diagram, deeply and circularly nested subgraphs, lone UTF-16 surrogates
// and a document of 500 diagrams. For each: the time until the drawing pass
// settles, the longest stretch the page could not answer (a timer asked to
// fire every 16 ms), how many diagrams were drawn or left as code, and what
// the pass left behind in the page or the drawing stage.
//
//   xvfb-run -a dbus-run-session -- node bench/diagram-input.mjs [case...]   (build the program first)
import { startProgram, inPage, dismissGuide } from '../tests/e2e/driver.mjs';

const fence = (source) => `\`\`\`mermaid\n${source}\n\`\`\`\n`;
const lines = (n, line) => Array.from({ length: n }, (_, i) => line(i)).join('\n');
const nested = (depth, inner) => Array.from({ length: depth }, (_, i) => `subgraph s${i}`).join('\n')
  + `\n${inner}\n` + 'end\n'.repeat(depth);

const CASES = {
  'nodes-10000': fence(`flowchart TD\n${lines(10000, (i) => `  n${i}[node ${i}] --> n${i + 1}`)}`),
  'edges-400': fence(`flowchart TD\n${lines(400, (i) => `  n${i} --> n${i + 1}`)}`),
  'subgraphs-nested-60': fence(`flowchart TD\n${nested(60, 'a --> b')}`),
  'subgraphs-circular': fence('flowchart TD\n  subgraph A\n    B\n  end\n  subgraph B\n    A\n  end\n  A --> B'),
  // {D800} becomes that lone code unit in the page: the automation channel
  // would mend it on the way.
  'lone-surrogates': fence('flowchart TD\n  A["{D800} high"] --> B["low {DFFF}"]\n  B --> C["{DBFF}{DBFF} pair? {DC00}"]')
    + fence('sequenceDiagram\n  Alice->>Bob: {D83D} text {DE00}')
    + fence('pie title {DFFF}\n  "{D800}" : 1'),
  'diagrams-500': lines(500, (i) => `## ${i}\n\n${fence(`flowchart LR\n  a${i}[start ${i}] --> b${i}{choice} --> c${i}[end]`)}`),
};

async function measure(driver, source) {
  return inPage(driver, async (encoded) => {
    const text = encoded.replace(/\{(D[89A-F][0-9A-F]{2})\}/g, (_, unit) => String.fromCharCode(parseInt(unit, 16)));
    const { render } = await import('/reader/reader.js');
    const { diagrams } = await import('/render/diagrams.js');
    const outside = () => [...document.body.children].filter((el) => !el.matches('iframe.diagram-stage')).length;
    render('', '');
    await diagrams.pending;
    const before = outside();
    let longest = 0;
    let last = performance.now();
    let beating = true;
    const beat = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (beating) setTimeout(beat, 16);
    };
    setTimeout(beat, 16);
    const start = performance.now();
    render(text, 'bad-input.md');
    const shown = performance.now() - start;
    await diagrams.pending;
    const settled = performance.now() - start;
    beating = false;
    const figures = [...document.querySelectorAll('#prose figure.diagram')];
    const stage = document.querySelector('iframe.diagram-stage');
    return {
      shown: Math.round(shown),
      settled: Math.round(settled),
      longestStall: Math.round(longest),
      drawn: figures.filter((f) => !f.hidden).length,
      asCode: figures.filter((f) => f.hidden).length,
      leftInPage: outside() - before,
      leftInStage: stage ? stage.contentDocument.body.childNodes.length : 0,
    };
  }, source);
}

const chosen = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(CASES);
const program = await startProgram();
try {
  await dismissGuide(program.driver);
  await program.driver.manage().setTimeouts({ script: 15 * 60 * 1000 });
  console.log('case                      bytes   shown ms  settled ms  longest stall ms  drawn  as code  left');
  for (const name of chosen) {
    const text = CASES[name];
    const r = await measure(program.driver, text);
    console.log(`${name.padEnd(24)} ${String(text.length).padStart(7)} ${String(r.shown).padStart(9)} ${String(r.settled).padStart(11)}`
      + ` ${String(r.longestStall).padStart(17)} ${String(r.drawn).padStart(6)} ${String(r.asCode).padStart(8)}  ${r.leftInPage}+${r.leftInStage}`);
  }
} finally {
  await program.quit();
}
