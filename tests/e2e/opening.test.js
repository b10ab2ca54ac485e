// Opening a file given at launch is one steady paint: the start page never
// shows, and the text stands in its final place from its first frame (the
// tab strip and the outline's room are already there).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startProgram, makeHome, writeDoc, waitFor, inPage, seedStorage, CEILING_FLOOR_MS } from './driver.mjs';

const PROBE = fileURLToPath(new URL('./fixture/paint-probe.js', import.meta.url));

function sections(count) {
  return Array.from({ length: count }, (_, i) => [
    `## Section ${i}`, '',
    `Paragraph ${i} of the document, with *emphasis*, \`code\` and [a link](https://example.org/${i}).`, '',
    `- item one of ${i}`, `- item two of ${i}`, '',
  ].join('\n')).join('\n');
}

// The first block's place once the document is whole, its tab drawn and
// nothing has moved for ten frames. A long text on a starved machine takes
// longer than the driver's default script time.
const settled = async (driver) => {
  await driver.manage().setTimeouts({ script: CEILING_FLOOR_MS });
  return untilStill(driver);
};
const untilStill = (driver) => inPage(driver, `() => new Promise((resolve) => {
  let last = '';
  let frames = 0;
  const look = () => {
    const block = window.__paintProbeBlock();
    const busy = document.getElementById('prose').getAttribute('aria-busy') === 'true';
    const now = block && !busy && document.querySelector('#tabBar .tab') ? block.left + ':' + block.top : '';
    frames = now && now === last ? frames + 1 : 0;
    last = now;
    if (frames >= 10) resolve(block);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})`);

const probe = (driver) => driver.executeScript('return window.__paintProbe');

for (const [name, text] of [
  ['a short file', `# Short\n\n${sections(12)}`],
  ['a long file made in slices', `# Long\n\n${sections(900)}`],
]) {
  test(`launched with ${name}: no start page, and the text never moves`, async (t) => {
    const home = makeHome();
    const file = writeDoc(home.work, 'opened.md', text);
    const program = await startProgram({ home, args: [file], env: { QUORVALE_AUTOMATION_PRELOAD: PROBE } });
    t.after(() => program.quit());
    const { driver } = program;

    const final = await settled(driver);
    const seen = await probe(driver);
    assert.ok(seen.frames > 0, 'the probe ran');
    assert.equal(seen.startPageShown, false, 'the start page was shown');
    assert.equal(seen.startPageFrames, 0);
    assert.ok(seen.firstText, 'the first frame of text was seen');
    assert.ok(Math.abs(seen.firstText.left - final.left) <= 1 && Math.abs(seen.firstText.top - final.top) <= 1,
      `the text moved from ${JSON.stringify(seen.firstText)} to ${JSON.stringify(final)}`);
  });
}

test('launched with a long file read before, its text first shows at the kept place and stays there', async (t) => {
  const home = makeHome();
  const file = writeDoc(home.work, 'read.md', `# Long\n\n${sections(900)}`);
  // Far past the first slice: block 2101 is the heading of section 700.
  const kept = { block: 2101, snippet: 'Section 700', offset: 0, heading: 'Section 700', ratio: 0.78, at: Date.now() };
  seedStorage(home, {
    'quorvale.updateCheckedAt': String(Date.now()),
    'quorvale.positions': JSON.stringify({ [file]: kept }),
  });
  const program = await startProgram({ home, args: [file], env: { QUORVALE_AUTOMATION_PRELOAD: PROBE } });
  t.after(() => program.quit());
  const { driver } = program;

  await settled(driver);
  const seen = await probe(driver);
  const top = await driver.executeScript('return window.__paintProbeTop()');
  assert.equal(top?.text, 'Section 700', 'the kept place is not where the text settled');
  assert.equal(seen.firstTop?.text, 'Section 700', `the first frame of text showed ${JSON.stringify(seen.firstTop)}`);
  assert.ok(Math.abs(seen.firstTop.offset - top.offset) <= 1, `the text moved from ${seen.firstTop.offset} to ${top.offset}`);
});

test('launched with a file it cannot read, the window ends on the start page and says why', async (t) => {
  const home = makeHome();
  const file = writeDoc(home.work, 'binary.md', 'not\0text');
  const program = await startProgram({ home, args: [file], env: { QUORVALE_AUTOMATION_PRELOAD: PROBE } });
  t.after(() => program.quit());
  const { driver } = program;

  await waitFor(() => driver.executeScript(`return window.__paintProbe.startPageFrames > 0
    && /binary\\.md/.test(document.getElementById('toast').textContent)`), 30000, 'the start page and the error');
  assert.equal(await driver.executeScript('return document.querySelectorAll("#tabBar .tab").length'), 0);
});
