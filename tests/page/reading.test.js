import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setup, openPage } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const THEMES = ['grid', 'default', 'academic', 'terminal', 'typewriter', 'screenplay'];
const fixture = (name) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
const FRONT = '---\nauthor: [Ann, \'Ben\']\naffiliation: Harbour Lab\nabstract: |\n  First line.\n  Second line.\n---\n# 一、背景\n\n这是一段中文文字，用来检查墨迹。\n\n## Method\n\n**Bold** text with `code` and a [link](#x).\n\n## 2. Results\n\n> A quote\n\n| a | b |\n|---|---|\n| 1 | 2 |\n';

async function openDoc(md, theme, options = {}) {
  const opened = await openPage(env, { ...options, storage: { 'quorvale.content': md, 'quorvale.reading': theme, 'quorvale.lang': 'en', ...options.storage } });
  await opened.page.waitForFunction(() => !document.getElementById('prose').classList.contains('hidden'));
  await settled(opened.page);
  return opened;
}

// The decoration framework reports when no root has a measurement pending;
// diagrams are drawn (or redrawn for a theme) first, and measured after.
async function settled(page) {
  await page.evaluate(async () => {
    window.__reading = await import('/reading/framework.js');
    await (await import('/render/diagrams.js')).diagramsDrawn();
  });
  await page.waitForFunction(() => window.__reading.readingSettled(), null, { polling: 100 });
}

async function setTheme(page, theme) {
  await page.evaluate(async (theme) => {
    const { app } = await import('/core/state.js');
    const { applyTheme } = await import('/frame/theme.js');
    app.reading = theme;
    applyTheme();
  }, theme);
  await settled(page);
}

// What a copy of the whole rendered document puts on the clipboard.
function copyAll(page) {
  return page.evaluate(() => {
    const prose = document.getElementById('prose');
    const range = document.createRange();
    range.selectNodeContents(prose);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const data = new DataTransfer();
    document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
    const clone = prose.cloneNode(true);
    // A drawing's styles follow the theme; its text is the code block's.
    for (const el of clone.querySelectorAll('.academic-lines, .academic-notes, figure.diagram')) el.remove();
    return { copied: data.getData('text/plain'), dom: clone.textContent };
  });
}

test('decorations never change the text: a copy is the same in all six themes', async () => {
  for (const [name, md] of [['rich', fixture('rich.md')], ['script', fixture('script.md')], ['front matter', FRONT]]) {
    const { page, errors, context } = await openDoc(md, 'default');
    const base = await copyAll(page);
    assert.ok(base.copied.length > 20, name);
    if (name === 'rich') {
      assert.ok(await page.evaluate(() => !!document.querySelector('figure.diagram:not([hidden]) svg')), 'the diagram is drawn');
      assert.match(base.copied, /graph LR\n {2}A\[Draft\] --> B\{Review\}/, 'a drawn diagram copies as its source');
    }
    const plain = () => page.evaluate(async () => (await import('/render/pipeline.js')).mdToPlain((await import('/core/state.js')).app.raw));
    const basePlain = await plain();
    for (const theme of THEMES) {
      await setTheme(page, theme);
      const seen = await copyAll(page);
      assert.equal(seen.copied, base.copied, `${name}: selection copied in ${theme}`);
      assert.equal(seen.dom, base.dom, `${name}: document text in ${theme}`);
      assert.equal(await plain(), basePlain, `${name}: plain text in ${theme}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the theme switches at once, keeps across restarts, and an unknown key reads as Classic', async () => {
  const { page, context } = await openPage(env, {});
  assert.equal(await page.evaluate(() => document.documentElement.dataset.reading), 'grid');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.reading')), 'grid');
  await page.evaluate(() => document.getElementById('settingsModal').querySelector('input[value="terminal"]').click());
  assert.equal(await page.evaluate(() => document.documentElement.dataset.reading), 'terminal');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.reading === 'terminal');
  const ui = await page.evaluate(() => ({
    font: getComputedStyle(document.body).fontFamily, themeBtn: getComputedStyle(document.getElementById('btnTheme')).display,
  }));
  assert.match(ui.font, /^"JetBrains Mono"/);
  assert.equal(ui.themeBtn, 'none');
  await context.close();
  for (const stored of ['Academic', 'sepia', ' ']) {
    const other = await openPage(env, { storage: { 'quorvale.reading': stored } });
    assert.equal(await other.page.evaluate(() => document.documentElement.dataset.reading), 'default', stored);
    await other.context.close();
  }
});

test('day/night and serif/sans follow each theme', async () => {
  const { page, context } = await openPage(env, { storage: { 'quorvale.theme': 'dark' } });
  const rows = [];
  for (const theme of THEMES) {
    await setTheme(page, theme);
    rows.push(await page.evaluate((theme) => ({
      theme,
      day: getComputedStyle(document.getElementById('btnTheme')).display !== 'none',
      font: getComputedStyle(document.getElementById('btnFont')).display !== 'none',
      bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
    }), theme));
  }
  assert.deepEqual(rows, [
    { theme: 'grid', day: true, font: false, bg: '#0E0E0E' },
    { theme: 'default', day: true, font: true, bg: rows[1].bg },
    { theme: 'academic', day: false, font: false, bg: '#FFFFFF' },
    { theme: 'terminal', day: false, font: false, bg: '#0C110F' },
    { theme: 'typewriter', day: false, font: false, bg: '#F1EBDD' },
    { theme: 'screenplay', day: true, font: false, bg: '#1A1A1A' },
  ]);
  await context.close();
});

test('underlines with a thickness and the grid\'s list markers are drawn', async () => {
  const { page, errors, context } = await openDoc('# Title\n\n## Part one\n\nPlain ==marked== words.\n\n- first\n- second\n\n1. one\n2. two\n', 'grid');
  const underline = (selector) => page.evaluate((selector) => {
    const style = getComputedStyle(document.querySelector(selector));
    return [style.textDecorationLine, style.textDecorationThickness];
  }, selector);
  for (const [theme, selector, thickness] of [['grid', '#prose mark', '3px'], ['academic', '#prose mark', '2px'],
    ['typewriter', '#prose h2', '1.5px'], ['screenplay', '#prose h1', '1px'], ['screenplay', '#prose h2', '1px']]) {
    await setTheme(page, theme);
    assert.deepEqual(await underline(selector), ['underline', thickness], `${theme}: ${selector}`);
  }
  await setTheme(page, 'grid');
  // The marker's text comes from its list style: a dash, and numbers from 01.
  assert.deepEqual(await page.evaluate(() => ['ul', 'ol'].map((list) => getComputedStyle(document.querySelector(`#prose ${list} > li`)).listStyleType)),
    ['"–  "', 'grid-ordinal']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('render-time marks: front matter, own numbers, section indent, ink classes and long documents', async () => {
  const { page, context } = await openDoc(FRONT, 'grid');
  const marks = await page.evaluate(() => {
    const prose = document.getElementById('prose');
    return {
      meta: [...prose.querySelectorAll('.academic-meta > *')].map((el) => el.textContent),
      metaAfterH1: prose.querySelector('h1').nextElementSibling.className,
      own: [...prose.querySelectorAll('h2')].map((h) => h.classList.contains('own-number')),
      indent: [...prose.children].filter((el) => el.classList.contains('academic-indent')).map((el) => el.tagName),
      cjk: [...prose.children].filter((el) => el.classList.contains('ink-cjk')).map((el) => el.tagName),
      long: prose.dataset.long,
    };
  });
  assert.deepEqual(marks, {
    meta: ['Authors', 'Ann, Ben', 'Affiliations', 'Harbour Lab', 'Abstract', 'First line.\nSecond line.'],
    metaAfterH1: 'academic-meta',
    own: [false, true],
    indent: ['P', 'BLOCKQUOTE', 'DIV'],
    cjk: ['H1', 'P'],
    long: 'false',
  });
  const table = await page.evaluate(async () => {
    const { ownNumber, isLong } = await import('/reading/framework.js');
    const { frontMatter } = await import('/reading/academic.js');
    return {
      own: ['一、背景', '2. Method', '3) Results', '第三章 结论', '1.2 Scope', 'Method', '2019 Review'].map(ownNumber),
      long: [isLong('\n'.repeat(5000)), isLong('x'.repeat(100001)), isLong('\n'.repeat(4999) + 'x'.repeat(95001))],
      fm: [
        frontMatter('---\nauthor:\n  - X\n  - Y\n...\n'),
        frontMatter('---\nabstract: >\n  one\n  two\n  three\n---\n'),
        frontMatter('---\nabstract: |\n  one\n  two\n---\n'),
        frontMatter('---\nauthors: Z\n---\n'),
        frontMatter('\n---\nauthor: Z\n---\n'),
        frontMatter('\uFEFF---\r\nauthor: "Q"\r\n---'),
      ],
    };
  });
  assert.deepEqual(table, {
    own: [true, true, true, true, true, false, false],
    long: [true, true, false],
    fm: [{ author: 'X Y' }, { abstract: 'one two three' }, { abstract: 'one\ntwo' }, {}, {}, { author: 'Q' }],
  });
  await context.close();
});

test('academic: sections, equations and a number beside every line, removed when the theme changes', async () => {
  const md = '# Paper\n\nOne short line.\n\n## Intro\n\nA **bold** word, `code` and a [link](#a) on one line.\n\n$$\na = b\n$$\n\n$$\nc = d\n$$\n\n## 3. Results\n\n| k | v |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n\n## Outlook\n\n```js\nlet x = 1;\n```\n';
  const { page, context } = await openDoc(md, 'academic', { viewport: { width: 1280, height: 900 } });
  const read = () => page.evaluate(() => {
    const prose = document.getElementById('prose');
    const after = (el) => getComputedStyle(el, '::before').content;
    return {
      sections: [...prose.querySelectorAll('h2')].map(after),
      equations: [...prose.querySelectorAll('.katex-display')].map((el) => getComputedStyle(el, '::after').content),
      numbers: [...prose.querySelectorAll('.academic-lines > span')].map((el) => el.textContent).join(' '),
      lines: document.querySelector('.academic-lines')?.getAttribute('aria-hidden'),
    };
  });
  const academic = await read();
  const counted = 'counter(section) ". "';
  assert.deepEqual(academic.sections, [counted, 'none', counted]);
  assert.deepEqual(academic.equations, ['"(" counter(equation) ")"', '"(" counter(equation) ")"']);
  // h1, line, h2, one text line, two formulas, h2, three rows, h2, one code line
  assert.equal(academic.numbers, '1 2 3 4 5 6 7 8 9 10 11 12 13');
  assert.equal(academic.lines, 'true');
  await setTheme(page, 'grid');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.academic-lines, .academic-notes').length), 0);
  const grid = await page.evaluate(() => [...document.querySelectorAll('#prose h2')].map((h) => getComputedStyle(h, '::before').content));
  assert.deepEqual(grid, ['counter(grid-section, decimal-leading-zero)', 'none', 'counter(grid-section, decimal-leading-zero)']);
  await setTheme(page, 'academic');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.academic-lines > span').length), 13);
  await context.close();
});

// The engine keeps every range it gave out up to date at each later change
// of the tree, until the range is collected: one per text node of a long
// document made the next theme's edits (typed headings) crawl for seconds.
test('academic line numbers are measured through one range, not one per text node', async () => {
  const md = Array.from({ length: 300 }, (_, i) => `Paragraph ${i} with **bold** and \`code\`.`).join('\n\n');
  const { page, context } = await openDoc(md, 'default');
  await page.evaluate(() => {
    window.__ranges = 0;
    const make = Document.prototype.createRange;
    Document.prototype.createRange = function createRange() {
      window.__ranges += 1;
      return make.call(this);
    };
  });
  await setTheme(page, 'academic');
  const seen = await page.evaluate(() => ({ ranges: window.__ranges, lines: window.__reading.readingStates.get(document.getElementById('prose')).positions.length }));
  assert.ok(seen.lines >= 300, `${seen.lines} lines`);
  assert.ok(seen.ranges <= 1, `${seen.ranges} ranges`);
  await context.close();
});

// Which nodes count as lines was asked by a look up every ancestor of every
// node: on a long text that cost more than reading the boxes themselves.
test('academic line numbers are measured without a look up the ancestors of each node', async () => {
  const md = Array.from({ length: 300 }, (_, i) => `- Item ${i} with **bold _and \`code\`_** and a [link](#x${i}).`).join('\n');
  const { page, context } = await openDoc(md, 'default');
  await page.evaluate(() => {
    window.__closest = 0;
    const closest = Element.prototype.closest;
    Element.prototype.closest = function counted(selector) {
      window.__closest += 1;
      return closest.call(this, selector);
    };
  });
  await setTheme(page, 'academic');
  const seen = await page.evaluate(() => ({ closest: window.__closest, lines: window.__reading.readingStates.get(document.getElementById('prose')).positions.length }));
  assert.ok(seen.lines >= 300, `${seen.lines} lines`);
  assert.ok(seen.closest < seen.lines / 10, `${seen.closest} looks up the ancestors for ${seen.lines} lines`);
  await context.close();
});

test('academic lines are re-measured after a resize of a whole pixel and cleaned up with their root', async () => {
  const md = `# Paper\n\n${'A long sentence that wraps around the column. '.repeat(40)}\n`;
  const { page, context } = await openDoc(md, 'academic', { viewport: { width: 1280, height: 900 } });
  const count = () => page.evaluate(() => document.querySelectorAll('.academic-lines > span').length);
  const wide = await count();
  await page.setViewportSize({ width: 820, height: 900 });
  await page.waitForFunction((wide) => document.querySelectorAll('.academic-lines > span').length > wide, wide);
  const left = await page.evaluate(async () => {
    const m = await import('/reading/framework.js');
    const card = document.createElement('div');
    card.className = 'float-body';
    const root = document.createElement('article');
    root.className = 'prose';
    root.innerHTML = '<p>Card text.</p>';
    card.append(root);
    document.body.append(card);
    m.decorateReading(root, 'Card text.');
    const before = m.readingStates.size;
    card.remove();
    m.cleanupReading();
    return [before, m.readingStates.size];
  });
  assert.deepEqual(left, [2, 1]);
  await context.close();
});

test('screenplay roles are marked in every theme; sheets only in screenplay', async () => {
  const { page, context } = await openDoc(fixture('script.md'), 'grid');
  const roles = () => page.evaluate(() => {
    const prose = document.getElementById('prose');
    const kids = [...prose.children].filter((el) => !el.classList.contains('sp-break'));
    return {
      lang: prose.dataset.spLang,
      marks: kids.map((el) => [el.tagName, [...el.classList].filter((c) => c.startsWith('sp-') && c !== 'sp-top' && c !== 'sp-script').join(' '), el.dataset.spNo || el.dataset.spCont || ''].join(':')),
      spans: [...prose.querySelectorAll('.sp-block > span')].map((el) => `${el.className}=${el.textContent}`),
      cont: [...prose.querySelectorAll('[data-sp-cont]')].map((el) => el.dataset.spCont),
      breaks: prose.querySelectorAll('.sp-break').length,
    };
  });
  const grid = await roles();
  assert.equal(grid.lang, 'en');
  assert.deepEqual(grid.marks, [
    'H1::', 'BLOCKQUOTE::', 'P:sp-label:', 'H2:sp-scene:1', 'P:sp-action:', 'P:sp-cue:', 'P:sp-paren sp-more:', 'P:sp-line:',
    'P:sp-action:', 'P:sp-block:', 'P:sp-block:', 'P:sp-action:', 'P:sp-trans:',
    'H3:sp-scene:2', 'P:sp-action:', 'H2:sp-scene:7', 'P:sp-block:',
  ]);
  assert.deepEqual(grid.cont, ["(CONT'D)"]);
  assert.deepEqual(grid.spans, [
    'sp-cue=ANN', 'sp-paren= (V.O.)', 'sp-line=Not tonight.',
    'sp-cue=BEN', 'sp-colon=: ', 'sp-line=You said that yesterday.',
    'sp-cue=ANN', 'sp-line=Up here, nobody hears us.',
  ]);
  assert.equal(grid.breaks, 0);
  await setTheme(page, 'screenplay');
  const sheet = await page.evaluate(() => {
    const prose = document.getElementById('prose');
    return { paged: prose.classList.contains('sp-paged'), heads: [...prose.querySelectorAll('.sp-head')].map((el) => el.dataset.no), foot: prose.querySelector('.sp-foot')?.dataset.r, text: [...prose.querySelectorAll('.sp-break')].map((el) => el.textContent).join(''),
      // A parenthetical runs on into its line; the line ends the speech.
      gaps: ['p.sp-paren', 'p.sp-line'].map((sel) => parseFloat(getComputedStyle(prose.querySelector(sel)).marginBottom) > 0) };
  });
  assert.deepEqual(sheet, { paged: true, heads: ['1.'], foot: '1 page', text: '', gaps: [false, true] });
  await setTheme(page, 'default');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.sp-break, .sp-paged').length), 0);
  await context.close();
});

test('screenplay: scene headings, numbers, transitions and the language sample', async () => {
  const { page, context } = await openPage(env, {});
  const result = await page.evaluate(async () => {
    const m = await import('/reading/screenplay.js');
    return {
      scenes: ['第 3 场：咖啡馆 日', '场景三 客厅', 'SCENE 12: THE ROOF', '4. INT. KITCHEN - NIGHT', '12A EXT. ROAD', 'INT. KITCHEN - DAY', 'SCENE ONE', 'INT KITCHEN', '３．内景']
        .map((text) => m.spScene(text)),
      numbers: ['十二', '二十', '一百零五', '百', '１２', '12A', ''].map(m.spNumber),
      trans: ['CUT TO:', '淡出。', 'CUT TO: the street'].map((t) => m.SP_TRANS.test(t)),
    };
  });
  assert.deepEqual(result, {
    scenes: [{ prefix: '第 3 场：', no: 3 }, { prefix: '场景三 ', no: 3 }, { prefix: 'SCENE 12: ', no: 12 }, { prefix: '4. ', no: 4 },
      { prefix: '12A ', no: 12 }, { prefix: '', no: 0 }, null, null, null],
    numbers: [12, 20, 105, 100, 12, 12, 0],
    trans: [true, true, false],
  });
  await context.close();
  const zh = '## 第 3 场：咖啡馆\n\n**' + '王'.repeat(24) + '**\n\n台词。\n\n**' + '王'.repeat(25) + '**\n\n**王**：（低声）走吧。\n\n### INT. HALL\n\n## SCENE 7\n';
  const opened = await openDoc(zh, 'default');
  const marks = await opened.page.evaluate(() => {
    const prose = document.getElementById('prose');
    return {
      lang: prose.dataset.spLang,
      numbers: [...prose.querySelectorAll('.sp-scene')].map((h) => h.dataset.spNo),
      roles: [...prose.querySelectorAll(':scope > p')].map((p) => [...p.classList].filter((c) => c.startsWith('sp-')).join(' ')),
      spans: [...prose.querySelectorAll('.sp-block > span')].map((el) => el.className),
    };
  });
  assert.deepEqual(marks, {
    lang: 'zh', numbers: ['3', '4', '7'],
    roles: ['sp-cue', 'sp-line', 'sp-action', 'sp-block'],
    spans: ['sp-cue', 'sp-colon', 'sp-paren', 'sp-line'],
  });
  await opened.context.close();
});

test('screenplay sheets break scenes with continuation marks, and the pass settles', async () => {
  let md = fixture('script.md');
  for (let i = 2; i <= 40; i++) md += `\n## INT. HALL ${i} - DAY\n\nAction line ${i} fills the sheet with words.\n\n**ANN**\n\nA line.\n\nMore action.\n`;
  md += `\n## INT. LEDGER ROOM - NIGHT\n\n| day | entry |\n|---|---|\n${Array.from({ length: 30 }, (_, i) => `| ${i + 1} | entry ${i + 1} |`).join('\n')}\n\nThe ledger closes.\n`;
  const { page, context } = await openDoc(md, 'screenplay', { viewport: { width: 1400, height: 900 } });
  // The sheets as laid out, and every rule they break: a block or table row
  // outside the body of its sheet, a sheet started by a group that had room
  // on the one before, marks missing where a scene goes on, or marks where
  // a new scene or act starts the sheet. Text metrics differ by engine, so
  // the blocks that start the sheets do too.
  const read = () => page.evaluate(() => {
    const prose = document.getElementById('prose');
    const base = prose.getBoundingClientRect().top;
    const c = prose.offsetWidth / 85;
    const [P, M] = [110 * c, 10 * c];
    const S = P + 28;
    // A row's text: a pushed row takes the push as its cells' padding.
    const box = (el) => {
      const range = document.createRange();
      if (el.tagName === 'TR') range.selectNodeContents(el.cells[0]);
      const r = el.tagName === 'TR' ? range.getBoundingClientRect() : el.getBoundingClientRect();
      return { top: r.top - base, bottom: r.bottom - base };
    };
    const faults = [];
    const inBody = (el, what) => {
      const { top, bottom } = box(el);
      const k = Math.floor(top / S);
      if (top < k * S + M - 1 || bottom > k * S + P - M + 1) faults.push(`${what} at ${top.toFixed(0)}-${bottom.toFixed(0)} is off the body of sheet ${k}`);
    };
    const kids = [...prose.children].filter((el) => el.tagName !== 'HR');
    const titled = prose.querySelector(':scope > :not(.sp-break)').tagName === 'H1';
    const starts = [];
    let scene = null;
    let last = null;
    kids.forEach((el, i) => {
      if (el.classList.contains('sp-break')) return;
      const name = `${el.tagName} "${el.textContent.slice(0, 12)}"`;
      if (el.classList.contains('sp-scene')) scene = el.dataset.spNo;
      const spacer = kids[i - 1]?.classList.contains('sp-break') && kids[i - 1].style.height !== '0px' ? kids[i - 1] : null;
      if (spacer && last) {
        // A new scene or act, or the first block after the title page.
        const opens = el.classList.contains('sp-scene') || /^H[12]$/.test(el.tagName) || (titled && box(last).top < S);
        const contd = spacer.querySelector('.sp-contd');
        starts.push(`${name}${contd ? '+' : ''}`);
        if (opens && contd) faults.push(`${name} opens a sheet with continuation marks`);
        if (!opens && scene && contd?.dataset.n !== scene) faults.push(`${name} goes on with scene ${scene} without its marks`);
        if (!opens) {
          // The group (a cue with its lines, a closing transition) had no
          // room at the foot of the sheet before.
          let end = i;
          if (el.classList.contains('sp-cue')) while (kids[end + 1]?.matches('.sp-paren, .sp-line')) end += 1;
          if (kids[end + 1]?.classList.contains('sp-trans')) end += 1;
          const height = box(kids[end]).bottom - box(el).top;
          const gap = Math.max(parseFloat(getComputedStyle(last).marginBottom) || 0, parseFloat(getComputedStyle(el).marginTop) || 0);
          const k = Math.floor(box(last).top / S);
          if (box(last).bottom + gap + height <= k * S + P - M - 1) faults.push(`${name} starts a sheet though it fits on sheet ${k}`);
        }
      }
      if (el.matches('table, .table-scroll')) for (const row of el.querySelectorAll('tr')) inBody(row, `row "${row.textContent.slice(0, 12)}"`);
      else inBody(el, name);
      last = el;
    });
    const rows = [...prose.querySelectorAll('tr.sp-rowbreak')].map((row) => `row ${row.cells[0].textContent}`);
    const more = [...prose.querySelectorAll('.sp-break .sp-more')].length;
    const contd = [...prose.querySelectorAll('.sp-contd')].map((el) => el.dataset.t + el.dataset.n);
    const heads = [...prose.querySelectorAll('.sp-head')].map((el) => el.dataset.no);
    return { faults, more, contd, heads, foot: prose.querySelector('.sp-foot').dataset.r, height: prose.offsetHeight, starts, rows };
  });
  const first = await read();
  assert.deepEqual(first.faults, []);
  assert.ok(first.starts.length >= 10 && first.rows.length >= 1, JSON.stringify(first));
  assert.equal(first.more, first.contd.length);
  assert.ok(first.heads.length > 5);
  assert.deepEqual(first.heads, first.heads.map((_, i) => `${i + 1}.`));
  assert.equal(first.foot, `${first.heads.length} pages`);
  assert.ok(first.contd.every((text) => /^CONTINUED:\d+$/.test(text)));
  // A fresh pass over the laid-out sheets gives the same sheets.
  await page.evaluate(async () => {
    const m = await import('/reading/framework.js');
    m.refreshReading();
  });
  await settled(page);
  assert.deepEqual(await read(), first);
  await page.setViewportSize({ width: 700, height: 900 });
  await page.waitForFunction(() => !document.getElementById('prose').classList.contains('sp-paged'));
  assert.equal(await page.evaluate(() => document.querySelectorAll('.sp-break').length), 0);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.waitForFunction(() => document.getElementById('prose').classList.contains('sp-paged'));
  await context.close();
});

// The column's width as the page learns it (a resize observer made after
// the reader's): by then the script must already be on sheets or off them,
// so no frame shows a column in the other state, however slow the frames.
test('screenplay: a column that turns wide enough for a sheet, or too narrow, is laid out before its frame', async () => {
  const { page, context, errors } = await openDoc(fixture('script.md'), 'screenplay', { viewport: { width: 1400, height: 900 } });
  await page.evaluate(() => {
    const prose = document.getElementById('prose');
    const sheet = prose.offsetWidth;
    window.__seen = [];
    new ResizeObserver(() => {
      window.__seen.push([prose.parentElement.getBoundingClientRect().width >= sheet, prose.classList.contains('sp-paged')]);
    }).observe(prose.parentElement);
  });
  for (const [width, fits] of [[700, false], [1400, true]]) {
    await page.setViewportSize({ width, height: 900 });
    const seen = await page.waitForFunction((fits) => window.__seen.find(([f]) => f === fits), fits);
    assert.deepEqual(await seen.jsonValue(), [fits, fits], `${width} px`);
    await page.evaluate(() => { window.__seen = []; });
  }
  // The turn's layout changes no size that an observer was already told of
  // in the same frame: the engine would report a loop.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.deepEqual(errors.map((e) => e.message), []);
  await context.close();
});

test('typewriter: struck keys in headings, ink near the viewport, no strike under reduced motion', async () => {
  const md = `# Title with \`code\` and [link](#x)\n\n${Array.from({ length: 80 }, (_, i) => `Paragraph ${i}.`).join('\n\n')}\n`;
  for (const reducedMotion of ['no-preference', 'reduce']) {
    const { page, context } = await openDoc(md, 'typewriter', { reducedMotion });
    await page.waitForFunction(() => document.querySelector('#prose > p.ink-visible'));
    const seen = await page.evaluate(() => {
      const h1 = document.querySelector('#prose h1');
      const keys = [...h1.querySelectorAll('.tw-k')];
      const inked = [...document.querySelectorAll('#prose > .ink-visible')];
      return {
        first: [keys[0].getAttribute('style'), keys[1].getAttribute('style')],
        untyped: h1.querySelectorAll('code .tw-k, a .tw-k').length,
        text: h1.textContent,
        filter: getComputedStyle(document.querySelector('#prose > p.ink-visible')).filter,
        far: document.querySelector('#prose > p:last-child').classList.contains('ink-visible'),
        striking: document.querySelectorAll('.tw-strike').length + (window.__struck || 0),
        inked: inked.length,
      };
    });
    assert.deepEqual(seen.first, [
      'transform: translateY(-0.70px) rotate(0.50deg); opacity: 0.87',
      'transform: translateY(-0.41px) rotate(0.28deg); opacity: 0.92',
    ]);
    assert.equal(seen.untyped, 0);
    assert.equal(seen.text, 'Title with code and link');
    assert.match(seen.filter, /reading-ink"?\)$/);
    assert.equal(seen.far, false);
    if (reducedMotion === 'reduce') assert.equal(seen.striking, 0);
    await setTheme(page, 'grid');
    const after = await page.evaluate(() => ({
      keys: document.querySelectorAll('.tw-k, .ink-visible').length,
      nodes: document.querySelector('#prose h1').childNodes.length,
    }));
    assert.deepEqual(after, { keys: 0, nodes: 4 });
    await context.close();
  }
});

test('typewriter on a long text: headings typed nearest the view first, ending as on a fresh page', async () => {
  const md = Array.from({ length: 120 }, (_, i) => `## Heading ${i} with \`code\`\n\n${'Some words of text. '.repeat(20)}`).join('\n\n');
  const headings = (page) => page.evaluate(() => [...document.querySelectorAll('#prose > h2')].map((h) => h.innerHTML));
  const { page, context } = await openDoc(md, 'grid');
  await page.evaluate(async () => {
    const prose = document.getElementById('prose');
    const wrap = document.getElementById('readerWrap');
    const heads = [...prose.querySelectorAll(':scope > h2')];
    wrap.scrollTop += heads[60].getBoundingClientRect().top - wrap.getBoundingClientRect().top;
    window.__typed = [];
    new MutationObserver((records) => {
      for (const { target } of records) {
        const index = heads.indexOf(target.closest?.('h2') ?? target.parentElement?.closest('h2'));
        if (index >= 0 && !window.__typed.includes(index)) window.__typed.push(index);
      }
    }).observe(prose, { childList: true, subtree: true });
    const { app } = await import('/core/state.js');
    const { applyTheme } = await import('/frame/theme.js');
    app.reading = 'typewriter';
    applyTheme();
  });
  await settled(page);
  const typed = await page.evaluate(() => window.__typed);
  assert.equal(typed.length, 120);
  assert.equal(typed[0], 60, `the heading at the top of the view first: ${typed.slice(0, 5)}`);
  assert.ok([0, 119].includes(typed.at(-1)), `the farthest heading last: ${typed.slice(-5)}`);
  const fresh = await openDoc(md, 'typewriter');
  assert.deepEqual(await headings(page), await headings(fresh.page));
  await fresh.context.close();
  await context.close();
});

test('try-on: only in the welcome document, banner, restore, nothing stored, screenplay refused', async () => {
  const { page, context } = await openPage(env, { role: 'main', storage: { 'quorvale.reading': 'grid', 'quorvale.lang': 'en', 'quorvale.welcomed': '1' } });
  await page.waitForFunction(() => document.getElementById('btnDemo'));
  await page.evaluate(async () => {
    const { openWelcome } = await import('/welcome/guide.js');
    openWelcome();
  });
  await page.waitForFunction(() => document.querySelector('.theme-try-card'));
  const cards = await page.evaluate(() => ({
    cards: [...document.querySelectorAll('.theme-try-card')].map((a) => `${a.dataset.theme}:${a.getAttribute('aria-label')}`),
    reset: document.querySelector('.theme-try-reset')?.textContent,
    paragraphs: document.querySelectorAll('#prose a[href^="#quorvale-reading-"]').length,
  }));
  assert.deepEqual(cards.cards, ['academic:Try Academic', 'terminal:Try Terminal', 'typewriter:Try Typewriter']);
  assert.equal(cards.reset, 'Back to default');
  const state = () => page.evaluate(() => ({
    reading: document.documentElement.dataset.reading,
    banner: document.getElementById('themeTryBanner').hidden ? null : document.getElementById('themeTryBanner').textContent,
    stored: localStorage.getItem('quorvale.reading'),
  }));
  await page.click('.theme-try-card[data-theme="academic"]');
  assert.deepEqual(await state(), { reading: 'academic', banner: 'Trying Academic', stored: 'grid' });
  await page.click('.theme-try-card[data-theme="terminal"]');
  assert.deepEqual(await state(), { reading: 'terminal', banner: 'Trying Terminal', stored: 'grid' });
  await page.evaluate(async () => (await import('/welcome/guide.js')).tryReadingTheme('screenplay'));
  assert.equal((await state()).reading, 'terminal');
  await page.click('.theme-try-reset');
  assert.deepEqual(await state(), { reading: 'grid', banner: null, stored: 'grid' });
  // Switching to another document ends a try-on; outside the welcome document nothing is tried.
  await page.click('.theme-try-card[data-theme="typewriter"]');
  await page.evaluate(async () => {
    const { activateDoc, upsertDoc } = await import('/docs/docs.js');
    activateDoc(upsertDoc('other.md', '# Other', null, ''));
  });
  assert.deepEqual(await state(), { reading: 'grid', banner: null, stored: 'grid' });
  await page.evaluate(async () => (await import('/welcome/guide.js')).tryReadingTheme('academic'));
  assert.deepEqual(await state(), { reading: 'grid', banner: null, stored: 'grid' });
  await context.close();
});

test('nothing is scheduled or measured during a print layout', async () => {
  const { page, context } = await openDoc('# Paper\n\nText.\n', 'grid');
  const result = await page.evaluate(async () => {
    const m = await import('/reading/framework.js');
    const { app } = await import('/core/state.js');
    document.documentElement.classList.add('print-layout');
    m.holdReadingForPrint();
    app.reading = 'academic';
    m.refreshReading();
    const held = m.readingSettled();
    document.documentElement.classList.remove('print-layout');
    m.refreshReading();
    return { held, boxes: document.querySelectorAll('.academic-lines').length };
  });
  assert.deepEqual(result, { held: true, boxes: 0 });
  await settled(page);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.academic-lines').length), 1);
  await context.close();
});

test('bad input renders in every theme without hanging or throwing', async () => {
  const docs = {
    'no headings': 'Just a paragraph.\n\nAnd another.',
    'only code': '```\ncode only\n```',
    'big table': `| a | b |\n|---|---|\n${'| 1 | 2 |\n'.repeat(10000)}`,
    'one long paragraph': 'word '.repeat(200000),
    'script without scenes': '**ANN**\n\nHello.\n\nCUT TO:',
  };
  for (const [name, md] of Object.entries(docs)) {
    const { page, errors, context } = await openDoc(md, 'default');
    for (const theme of THEMES) await setTheme(page, theme);
    assert.deepEqual(errors.map(String), [], name);
    await context.close();
  }
});

test('a fixed palette ignores day/night and the paper tone; grid and screenplay ignore the tone', async () => {
  const { page, context } = await openDoc('# Title\n\nText with `code`.\n', 'default');
  const PAIRS = [['light', 'cool'], ['light', 'paper'], ['dark', 'cool'], ['dark', 'paper']];
  const look = (theme, [day, tone]) => page.evaluate(async ({ theme, day, tone }) => {
    const { app } = await import('/core/state.js');
    const { applyTheme } = await import('/frame/theme.js');
    Object.assign(app, { reading: theme, theme: day, tone });
    applyTheme();
    const root = getComputedStyle(document.documentElement);
    const tokens = ['--bg', '--bg-reader', '--bg-chrome', '--fg', '--fg-secondary', '--accent', '--border', '--sel', '--code-bg', '--toast-bg'];
    return {
      ...Object.fromEntries(tokens.map((name) => [name, root.getPropertyValue(name).trim()])),
      text: getComputedStyle(document.getElementById('prose')).color,
      page: getComputedStyle(document.getElementById('readerWrap')).backgroundColor,
    };
  }, { theme, day, tone });
  const rows = [];
  const expected = [];
  for (const theme of ['academic', 'terminal', 'typewriter', 'grid', 'screenplay']) {
    const light = await look(theme, PAIRS[0]);
    const dark = await look(theme, PAIRS[2]);
    const fixed = !['grid', 'screenplay'].includes(theme);
    for (const pair of PAIRS) {
      rows.push({ theme, pair: pair.join('/'), ...(await look(theme, pair)) });
      expected.push({ theme, pair: pair.join('/'), ...(fixed || pair[0] === 'light' ? light : dark) });
    }
  }
  assert.deepEqual(rows, expected);
  await context.close();
});

// Where a block's text starts and how wide it may run, in cells of the
// script face (sheets) or fractions of the column (continuous column).
function scriptBoxes(page) {
  return page.evaluate(() => {
    const prose = document.getElementById('prose');
    const paged = prose.classList.contains('sp-paged');
    const box = prose.getBoundingClientRect();
    const style = getComputedStyle(prose);
    const left = box.left + parseFloat(style.paddingLeft);
    const column = box.right - parseFloat(style.paddingRight) - left;
    const unit = paged ? box.width / 85 : column / 100;
    const round = (v) => Math.round(v * 10) / 10;
    const measure = (el) => {
      const b = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      const start = b.left + parseFloat(s.paddingLeft) + parseFloat(s.borderLeftWidth);
      return [round((start - left) / unit), round((b.right - parseFloat(s.paddingRight) - start) / unit)];
    };
    const centre = (el) => Math.round(el.getBoundingClientRect().left + el.getBoundingClientRect().width / 2 - (box.left + box.width / 2));
    const credits = prose.querySelector('h1 + blockquote');
    return {
      paged,
      paren: measure(prose.querySelector('p.sp-paren')),
      line: measure(prose.querySelector('p.sp-line')),
      cue: measure(prose.querySelector('p.sp-cue'))[0],
      title: credits ? [centre(prose.querySelector('h1')), centre(credits)] : null,
      credits: credits && (({ textAlign, color, paddingLeft, whiteSpace }) => ({ textAlign, color, paddingLeft, whiteSpace }))(getComputedStyle(credits)),
    };
  });
}

test('screenplay: tab stops give the text its widths, and the title block is centred on the sheet', async () => {
  const long = 'It never stops, not tonight, not tomorrow, not ever, not once in all these years of rain.';
  const en = `# The Harbour\n\n> Written by\n> A. Writer\n\n## 1. INT. KITCHEN - NIGHT\n\nRain.\n\n**ANN**\n\n(to herself, then to the kettle, then to nobody)\n\n${long}\n`;
  const zh = `## 第 1 场：厨房 夜\n\n雨。\n\n**王**\n\n（低声，一边看着窗外的雨，一边想着往事，很久很久都没有说话，然后又想了很久）\n\n${'雨一直下，一直下，没有停过。'.repeat(6)}\n`;
  const cases = [
    // width, script, then [indent, width] of parenthetical and line, the cue's indent
    [1400, en, { paged: true, paren: [16, 25], line: [10, 35], cue: 22 }],
    [1400, zh, { paged: true, paren: [10, 40], line: [10, 40], cue: 10 }],
    [700, en, { paged: false, paren: [24, 60], line: [14, 74], cue: 34 }],
    [700, zh, { paged: false, paren: [12, 76], line: [12, 76], cue: 12 }],
  ];
  for (const [width, md, want] of cases) {
    const { page, context } = await openDoc(md, 'screenplay', { viewport: { width, height: 900 } });
    const seen = await scriptBoxes(page);
    const { title, credits, ...boxes } = seen;
    assert.deepEqual(boxes, want, `${width}px: ${md.slice(0, 12)}`);
    if (md === en) {
      assert.deepEqual(title, [0, 0], `${width}px: the title and credits stand on the middle of the sheet`);
      assert.deepEqual(credits, { textAlign: 'center', color: 'rgb(20, 20, 20)', paddingLeft: '0px', whiteSpace: 'pre-line' });
    }
    await context.close();
  }
});

test('screenplay shot list: the last cell of every row, the last row too, is right-aligned without padding', async () => {
  const md = '## 1. INT. STUDIO - DAY\n\n| shot | subject | length |\n|---|---|---|\n| 1 | wide | 4s |\n| 2 | close | 2s |\n| 3 | insert | 1s |\n';
  const { page, context } = await openDoc(md, 'screenplay', { viewport: { width: 1400, height: 900 } });
  const cells = await page.evaluate(() => [...document.querySelectorAll('#prose tr')].map((row) => {
    const { textAlign, paddingRight } = getComputedStyle(row.lastElementChild);
    return `${textAlign} ${paddingRight}`;
  }));
  assert.deepEqual(cells, ['right 0px', 'right 0px', 'right 0px', 'right 0px']);
  await context.close();
});

test('academic margin notes wrap between words and break only a word too long for the margin', async () => {
  const { page, context } = await openDoc('# Paper\n\nText.\n', 'academic', { viewport: { width: 1280, height: 900 } });
  const broken = await page.evaluate(() => {
    const box = document.createElement('div');
    box.className = 'academic-notes';
    const note = document.createElement('span');
    note.textContent = 'Second note on the same line Supercalifragilisticexpialidocious';
    box.append(note);
    document.getElementById('prose').append(box);
    const text = note.firstChild;
    const words = [];
    for (const match of text.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(text, match.index);
      range.setEnd(text, match.index + match[0].length);
      // WebKit adds an empty box where a line ends next to the word; the
      // note's slight turn gives it a bounding width of half a pixel.
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 1).map((r) => Math.round(r.top)));
      if (lines.size > 1) words.push(match[0]);
    }
    box.remove();
    return words;
  });
  assert.deepEqual(broken, ['Supercalifragilisticexpialidocious']);
  await context.close();
});

test('try-on: cards carry no link rule in grid, and a theme chosen in Settings during a try-on shows as chosen', async () => {
  const { page, context } = await openPage(env, { role: 'main', storage: { 'quorvale.reading': 'grid', 'quorvale.lang': 'en', 'quorvale.welcomed': '1' } });
  await page.waitForFunction(() => document.getElementById('btnDemo'));
  await page.evaluate(async () => (await import('/welcome/guide.js')).openWelcome());
  await page.waitForFunction(() => document.querySelector('.theme-try-card'));
  const cardLook = await page.evaluate(() => [...document.querySelectorAll('.theme-try-card, .theme-try-reset')].map((a) => {
    const s = getComputedStyle(a);
    return `${s.borderBottomWidth} ${s.textDecorationLine} ${s.backgroundColor}`;
  }));
  assert.deepEqual(cardLook, ['0px none rgba(0, 0, 0, 0)', '0px none rgba(0, 0, 0, 0)', '0px none rgba(0, 0, 0, 0)', '0px none rgba(0, 0, 0, 0)']);
  const chip = (value) => page.evaluate((value) => document.querySelector(`#settingsModal input[name="readingPref"][value="${value}"]`).click(), value);
  const state = () => page.evaluate(() => ({
    reading: document.documentElement.dataset.reading,
    checked: document.querySelector('#settingsModal input[name="readingPref"]:checked')?.value,
    stored: localStorage.getItem('quorvale.reading'),
  }));
  await page.click('.theme-try-card[data-theme="academic"]');
  assert.deepEqual(await state(), { reading: 'academic', checked: 'academic', stored: 'grid' });
  await chip('terminal');
  assert.deepEqual(await state(), { reading: 'terminal', checked: 'terminal', stored: 'terminal' });
  await chip('grid');
  assert.deepEqual(await state(), { reading: 'grid', checked: 'grid', stored: 'grid' });
  await context.close();
});
