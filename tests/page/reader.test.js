import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage } from './harness.mjs';
import { openFloatPage } from './float-helpers.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const WELCOMED = { 'quorvale.welcomed': '1' };

// ~2000 blocks: headings of levels 1 to 4 (4 is left out of the outline)
// each followed by a paragraph.
export function longDoc(sections = 1000) {
  const parts = [];
  for (let i = 0; i < sections; i += 1) {
    parts.push(`${'#'.repeat((i % 4) + 1)} Section ${i}`, `Paragraph ${i}: ${'words and more words '.repeat(6)}`);
  }
  return parts.join('\n\n');
}

async function open(options = {}) {
  const opened = await openPage(env, { ...options, storage: { ...WELCOMED, ...options.storage } });
  await opened.page.waitForFunction(() => document.body.dataset.ready !== undefined || document.getElementById('prose'));
  await opened.page.evaluate(() => import('/reader/reader.js'));
  return opened;
}

function show(page, md, name) {
  return page.evaluate(([md, name]) => import('/reader/reader.js').then((m) => m.render(md, name)), [md, name]);
}

// Two animation frames: the scroll event's frame and the update it asked for.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Once nothing animates and the text's box has held for three frames.
async function layoutHeld(page) {
  await page.evaluate(() => { window.__boxSeen = { box: '', frames: 0 }; });
  await page.waitForFunction(() => {
    const rect = document.getElementById('prose').getBoundingClientRect();
    const box = `${rect.width}x${rect.height}`;
    const seen = window.__boxSeen;
    seen.frames = box === seen.box && !document.getAnimations().length ? seen.frames + 1 : 0;
    seen.box = box;
    return seen.frames >= 3;
  }, null, { polling: 'raf' });
}

async function scrollTo(page, top) {
  await page.evaluate((top) => { document.getElementById('readerWrap').scrollTop = top; }, top);
  await frames(page);
  await frames(page);
}

const view = (page) => page.evaluate(() => {
  const wrap = document.getElementById('readerWrap');
  const bar = document.getElementById('readProgress');
  return {
    offset: wrap.scrollTop,
    max: wrap.scrollHeight - wrap.clientHeight,
    progress: bar.style.getPropertyValue('--progress'),
    on: bar.classList.contains('on'),
    moving: bar.classList.contains('moving'),
    top: document.getElementById('btnScrollTop').classList.contains('show'),
    bottom: document.getElementById('btnScrollBottom').classList.contains('show'),
    active: [...document.querySelectorAll('#tocList a.active')].map((a) => a.textContent),
  };
});

test('a blank text shows the start page: no outline, no hairline, document buttons off', async () => {
  const { page, errors } = await open();
  for (const blank of [undefined, '', '  \n\t \n']) {
    await show(page, '# Before\n\ntext', 'before.md');
    await page.evaluate((blank) => import('/reader/reader.js').then((m) => m.render(blank)), blank);
    await frames(page);
    const state = await page.evaluate(() => ({
      empty: !document.getElementById('emptyState').hidden,
      proseHidden: document.getElementById('prose').classList.contains('hidden'),
      proseEmpty: document.getElementById('prose').childElementCount === 0,
      toc: document.getElementById('tocList').childElementCount,
      hasDoc: document.body.classList.contains('has-doc'),
      focusDisabled: document.getElementById('btnFocus').disabled,
      pdfDisabled: document.getElementById('btnPdf').disabled,
      hairline: getComputedStyle(document.getElementById('readProgress'), '::before').opacity,
    }));
    assert.deepEqual(state, { empty: true, proseHidden: true, proseEmpty: true, toc: 0, hasDoc: false, focusDisabled: true, pdfDisabled: true, hairline: '0' }, JSON.stringify(blank));
  }
  assert.deepEqual(errors, []);
});

test('a long document: outline of levels 1 to 3, active heading, hairline and scroll buttons follow the scroll', async () => {
  const { page, errors } = await open();
  await show(page, longDoc(1000), 'long.md');
  const outline = await page.evaluate(() => {
    const links = [...document.querySelectorAll('#tocList a')];
    return { count: links.length, levels: new Set(links.map((a) => a.className.split(' ')[0])).size, first: links[0].getAttribute('href') };
  });
  assert.equal(outline.count, 750, 'levels 1 to 3 of 1000 headings');
  assert.equal(outline.levels, 3);
  assert.ok(await page.evaluate((href) => !!document.querySelector(`#prose [id="${href.slice(1)}"]`), outline.first), 'entries point at the heading ids');

  let state = await view(page);
  assert.deepEqual(state.active, ['Section 0']);
  assert.equal(state.top, false);
  assert.equal(state.bottom, true);
  assert.equal(state.on, true);
  assert.equal(state.progress, '0.0000');

  // Put heading 500 (a level-1 heading) just under the line: 20% of the view, at most 160px.
  const line = await page.evaluate(() => Math.min(160, 0.2 * document.getElementById('readerWrap').clientHeight));
  const at = await page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const h = [...document.querySelectorAll('#prose h1')].find((el) => el.textContent === 'Section 500');
    return h.getBoundingClientRect().top - wrap.getBoundingClientRect().top + wrap.scrollTop;
  });
  await scrollTo(page, Math.round(at - line - 3));
  state = await view(page);
  assert.deepEqual(state.active, ['Section 498'], 'heading 500 has not reached the line yet (499 is level 4)');
  // The mark's movement is recorded as it happens: it stops 700 ms after the
  // scroll, which a busy machine may take before the state is read.
  await page.evaluate(() => {
    const bar = document.getElementById('readProgress');
    window.__moved = false;
    new MutationObserver(() => { if (bar.classList.contains('moving')) window.__moved = true; })
      .observe(bar, { attributes: true, attributeFilter: ['class'] });
  });
  await scrollTo(page, Math.round(at - line + 3));
  state = await view(page);
  assert.deepEqual(state.active, ['Section 500']);
  assert.equal(state.top, true);
  assert.equal(state.bottom, true);
  assert.equal(await page.evaluate(() => window.__moved), true, 'the mark moves while scrolling');
  // The hairline stands within half a pixel of the place; a smaller move
  // changes no style at all.
  const width = await page.evaluate(() => innerWidth);
  assert.ok(Math.abs(Number(state.progress) - state.offset / state.max) * width <= 0.5 + width * 5e-5, JSON.stringify(state));
  await page.evaluate(() => {
    window.__styled = 0;
    new MutationObserver(() => { window.__styled += 1; })
      .observe(document.getElementById('readProgress'), { attributes: true, attributeFilter: ['style'] });
  });
  // A quarter of a pixel of the hairline: a few pixels of this long text.
  const step = Math.round((0.25 * state.max) / width);
  assert.ok(step >= 1 && step / state.max > 1e-4, `${step} of ${state.max}`);
  await scrollTo(page, state.offset + step);
  assert.equal(await page.evaluate(() => window.__styled), 0, 'a small scroll of a long text leaves the hairline alone');
  // The pane scrolls smoothly to keep the active entry 40px inside its view.
  await page.waitForFunction(() => {
    const pane = document.getElementById('tocPane');
    const link = pane.querySelector('a.active').getBoundingClientRect();
    const box = pane.getBoundingClientRect();
    return link.top >= box.top + 39 && link.bottom <= box.bottom - 39;
  });

  await scrollTo(page, 1e9);
  state = await view(page);
  assert.deepEqual(state.active, ['Section 998'], 'at the end the last outline heading is active');
  assert.equal(state.progress, '1.0000');
  assert.equal(state.bottom, false);
  await page.waitForFunction(() => !document.getElementById('readProgress').classList.contains('moving'));
  assert.equal((await view(page)).moving, false, 'the mark fades after the last movement');
  assert.deepEqual(errors, []);
});

test('the active heading stays right after the layout changes (larger type, wider column)', async () => {
  const { page } = await open();
  await show(page, longDoc(200), 'l.md');
  await scrollTo(page, 3000);
  const lineAt = (name) => page.evaluate((name) => {
    const wrap = document.getElementById('readerWrap');
    const h = [...document.querySelectorAll('#prose h1')].find((el) => el.textContent === name);
    return h.getBoundingClientRect().top - wrap.getBoundingClientRect().top + wrap.scrollTop - Math.min(160, 0.2 * wrap.clientHeight);
  }, name);
  for (const change of ['#btnSizeUp', '#btnWide']) {
    await page.click(change);
    await page.click(change);
    await layoutHeld(page);
    await scrollTo(page, Math.round(await lineAt('Section 100')) + 2);
    assert.deepEqual((await view(page)).active, ['Section 100'], change);
    await scrollTo(page, Math.round(await lineAt('Section 100')) - 2);
    assert.deepEqual((await view(page)).active, ['Section 98'], change);
  }
});

test('a text shown again marks its heading in its own outline, not in the one it replaced', async () => {
  const { page } = await open();
  const md = longDoc(200);
  await show(page, md, 'a.md');
  await scrollTo(page, 3000);
  const before = (await view(page)).active;
  assert.equal(before.length, 1);
  await show(page, md, 'b.md');
  await scrollTo(page, 3000);
  assert.deepEqual((await view(page)).active, before);
});

test('thresholds: no hairline at 80px or less, no bottom button at 600px or less', async () => {
  const { page } = await open();
  const sized = async (extra) => {
    await show(page, '# Short\n\ntext', 's.md');
    await page.evaluate((extra) => {
      const wrap = document.getElementById('readerWrap');
      const pad = document.createElement('div');
      document.getElementById('prose').append(pad);
      pad.style.height = '0px';
      const content = document.getElementById('reader').offsetHeight;
      pad.style.height = `${extra + wrap.clientHeight - content}px`;
    }, extra);
    await scrollTo(page, 0);
    return view(page);
  };
  let state = await sized(80);
  assert.equal(state.max, 80, 'the fixture sizes the scroll range exactly');
  assert.equal(state.on, false);
  state = await sized(81);
  assert.equal(state.on, true);
  state = await sized(600);
  assert.equal(state.bottom, false);
  state = await sized(601);
  assert.equal(state.bottom, true);
  await scrollTo(page, 280);
  assert.equal((await view(page)).bottom, true, 'offset < max - 320');
  await scrollTo(page, 281);
  assert.equal((await view(page)).bottom, false);
});

test('a long outline draws only the entries near the pane\'s view, each in its place, and follows the reader', async () => {
  const { page } = await open();
  // 3,000 outline entries (every fourth heading is of level 4), made in
  // slices: the list turns to the window while the text is being made.
  await show(page, longDoc(4000), 'long.md');
  // The last slice's entries are placed in the frame after it joins.
  await frames(page);
  // Entry k of the outline is the heading of section 4(k div 3) + k mod 3.
  const drawn = () => page.evaluate(() => {
    const list = document.getElementById('tocList');
    const items = [...list.children];
    return {
      windowed: list.classList.contains('windowed'),
      height: list.offsetHeight,
      texts: items.map((li) => li.textContent),
      // Each drawn entry starts where the one before it ends.
      gaps: items.slice(1).filter((li, n) => li.offsetTop !== items[n].offsetTop + items[n].offsetHeight).length,
      firstTop: items[0]?.offsetTop,
      active: [...list.querySelectorAll('a.active')].map((a) => a.textContent),
    };
  });
  const sectionOf = (k) => 4 * Math.floor(k / 3) + (k % 3);
  const inOrder = (texts) => {
    const first = Number(texts[0].split(' ')[1]);
    const k0 = 3 * Math.floor(first / 4) + (first % 4);
    return texts.every((text, n) => text === `Section ${sectionOf(k0 + n)}`);
  };
  let state = await drawn();
  assert.equal(state.windowed, true);
  assert.ok(state.texts.length > 0 && state.texts.length < 200, `${state.texts.length} entries drawn`);
  assert.ok(inOrder(state.texts) && state.texts[0] === 'Section 0', state.texts.slice(0, 3).join());
  assert.equal(state.gaps, 0);
  assert.equal(state.firstTop, 0);
  assert.ok(state.height > 3000 * 25, `list ${state.height}px high`);

  // The reader far down, its heading just past the line that makes it
  // current: the pane follows to the active entry, drawn there.
  await page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const h = document.getElementById('user-content-section-3001-3001');
    const line = Math.min(160, 0.2 * wrap.clientHeight) - 2;
    wrap.scrollTop += h.getBoundingClientRect().top - wrap.getBoundingClientRect().top - line;
  });
  await page.waitForFunction(() => {
    const pane = document.getElementById('tocPane');
    const link = pane.querySelector('#tocList a.active');
    if (link?.textContent !== 'Section 3001') return false;
    const box = pane.getBoundingClientRect();
    const rect = link.getBoundingClientRect();
    return rect.top >= box.top + 39 && rect.bottom <= box.bottom - 39;
  });
  state = await drawn();
  assert.ok(inOrder(state.texts) && state.texts.length < 200, state.texts.slice(0, 3).join());
  assert.equal(state.gaps, 0);
  assert.deepEqual(state.active, ['Section 3001']);
  // Where the entry stands in the list is where it would stand in a list of
  // every entry: 2,251 entries above it, of the heights of their levels.
  const place = await page.evaluate(() => {
    const link = document.querySelector('#tocList a.active');
    const heights = {};
    for (const li of document.getElementById('tocList').children) heights[li.firstChild.className.match(/l\d/)[0]] = li.offsetHeight;
    return { top: link.parentElement.offsetTop, heights };
  });
  const above = { l1: 0, l2: 0, l3: 0 };
  for (let k = 0; k < 2251; k += 1) above[`l${(sectionOf(k) % 4) + 1}`] += 1;
  const expected = Object.keys(above).reduce((sum, level) => sum + above[level] * place.heights[level], 0);
  assert.ok(Math.abs(place.top - expected) < 1, `${place.top} against ${expected}`);

  // A click on a drawn entry jumps to its heading.
  await page.click('#tocList a[href$="section-3004-3004"]');
  await page.waitForFunction(() => {
    const wrap = document.getElementById('readerWrap');
    const h = document.getElementById('user-content-section-3004-3004');
    return Math.abs(h.getBoundingClientRect().top - wrap.getBoundingClientRect().top - 24) < 2;
  });

  // The pane scrolled by hand to its end draws the last entries.
  await page.evaluate(() => { const pane = document.getElementById('tocPane'); pane.scrollTop = pane.scrollHeight; });
  await page.waitForFunction(() => document.getElementById('tocList').lastElementChild.textContent === 'Section 3998');
  assert.ok(inOrder((await drawn()).texts));

  // A short text after it lists every entry again.
  await show(page, longDoc(8), 'short.md');
  state = await drawn();
  assert.equal(state.windowed, false);
  assert.deepEqual(state.texts, ['Section 0', 'Section 1', 'Section 2', 'Section 4', 'Section 5', 'Section 6']);
  assert.equal(await page.evaluate(() => document.getElementById('tocList').style.height), '');
});

test('outline clicks hold their heading for 900ms; reduced motion jumps at once without the mark', async () => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    const { page } = await open({ reducedMotion });
    const md = `${longDoc(40)}\n\n## Last short\n\ntail`;
    await show(page, md, 'l.md');
    // Clicked and read in one task: the mark lasts 1.5 s, which a busy
    // machine's round trip between two calls can outlast.
    const now = await page.evaluate(() => {
      document.querySelector('#tocList a[href$="section-20-20"]').click();
      const wrap = document.getElementById('readerWrap');
      const h = document.getElementById('user-content-section-20-20');
      return { offset: wrap.scrollTop, target: h.classList.contains('is-target'), current: (window.__app ?? null) };
    });
    if (reducedMotion === 'reduce') {
      assert.ok(now.offset > 0, 'the jump is immediate');
      assert.equal(now.target, false);
    } else {
      assert.equal(now.target, true);
    }
    // The short last section cannot reach the top; its entry stays active.
    await page.click('#tocList a[href$="last-short-40"]');
    await page.waitForFunction(() => document.querySelector('#tocList a.active')?.textContent.trim() === 'Last short');
    const current = await page.evaluate(() => import('/core/state.js').then(({ app }) => app.currentHeadingEl?.id));
    assert.equal(current, 'user-content-last-short-40');
    // A scroll during the hold does not move the mark. A machine too busy to
    // scroll within the hold has nothing to check here.
    await page.evaluate(() => import('/reader/reader.js').then((m) => { window.__reader = m; }));
    await scrollTo(page, 0);
    const during = await page.evaluate(() => ({
      held: window.__reader.outlineHeld(),
      active: [...document.querySelectorAll('#tocList a.active')].map((a) => a.textContent.trim()),
    }));
    if (during.held) assert.deepEqual(during.active, ['Last short']);
    await page.waitForFunction(() => !window.__reader.outlineHeld());
    await scrollTo(page, 1);
    assert.deepEqual((await view(page)).active, ['Section 0'], 'the lock ends');
  }
});

test('an outline jump holds its heading past 900ms while the reader is still scrolling', async () => {
  const { page } = await open({ reducedMotion: 'reduce' });
  await show(page, longDoc(200), 'l.md');
  await page.evaluate(() => import('/reader/reader.js').then((m) => { window.__reader = m; }));
  // Click, then keep the reader moving a pixel a frame for 1.5 s, sampling
  // the hold. Both start in one task: a busy machine's round trip between
  // them would otherwise outlast the hold before the reader moves.
  const samples = await page.evaluate(() => new Promise((resolve) => {
    document.querySelector('#tocList a[href$="section-40-40"]').click();
    const wrap = document.getElementById('readerWrap');
    const start = performance.now();
    const seen = [];
    const step = () => {
      const elapsed = performance.now() - start;
      seen.push({ elapsed, held: window.__reader.outlineHeld() });
      if (elapsed > 1500) { resolve(seen); return; }
      wrap.scrollTop += 1;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }));
  assert.ok(samples.some((s) => s.elapsed > 1000), 'the scroll outlasted the hold');
  assert.deepEqual(samples.filter((s) => !s.held), [], 'held while moving');
  await page.waitForFunction(() => !window.__reader.outlineHeld());
});

// Where the scroll buttons stand against the visible part of the column.
function fabPlaces(page) {
  return page.evaluate(() => {
    const view = document.getElementById('readerWrap').getBoundingClientRect();
    return ['btnScrollTop', 'btnScrollBottom'].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return { above: Math.round(view.bottom - box.bottom), fromRight: Math.round(view.right - box.right), inside: box.top >= view.top && box.left >= view.left };
    });
  });
}

test('the scroll buttons stay at the bottom right of the visible column wherever the reader is, also in a floating reader', async () => {
  const openers = {
    main: async () => { const { page } = await open({ reducedMotion: 'reduce' }); await show(page, longDoc(200), 'l.md'); return page; },
    float: async () => (await openFloatPage(env, { reducedMotion: 'reduce', document: { content: longDoc(200) } })).page,
  };
  for (const [role, opener] of Object.entries(openers)) {
    const page = await opener();
    const places = [];
    for (const at of [2000, 6000]) {
      await scrollTo(page, at);
      places.push(await fabPlaces(page));
    }
    assert.deepEqual(places[1], places[0], `${role}: held in place while the text scrolls`);
    for (const { above, fromRight, inside } of places[0]) {
      assert.ok(inside && above >= 0 && above < 120 && fromRight >= 0 && fromRight < 60, `${role}: ${JSON.stringify(places[0])}`);
    }
  }
});

test('scroll buttons scroll the reader, at once under reduced motion', async () => {
  const { page } = await open({ reducedMotion: 'reduce' });
  await show(page, longDoc(200), 'l.md');
  await frames(page);
  await page.click('#btnScrollBottom');
  const after = await view(page);
  assert.equal(after.offset, after.max);
  await frames(page);
  await page.click('#btnScrollTop');
  assert.equal((await view(page)).offset, 0);
});

test('the text is kept in storage unless pasted; a refused write removes both keys and says so', async () => {
  const { page } = await open();
  await show(page, '# Kept', 'kept.md');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('quorvale.content'), localStorage.getItem('quorvale.filename')]), ['# Kept', 'kept.md']);

  // The active entry comes from the document table.
  const entry = await page.evaluate(async () => {
    const { docs, setActiveDocId } = await import('/docs/state.js');
    const { render } = await import('/reader/reader.js');
    const active = { id: 'p1', name: 'old', content: '', ephemeral: true };
    docs.set('p1', active);
    setActiveDocId('p1');
    render('# Pasted', 'pasted.md');
    return { ...active, kept: localStorage.getItem('quorvale.content') };
  });
  assert.deepEqual(entry, { id: 'p1', name: 'pasted.md', content: '# Pasted', ephemeral: true, kept: '# Kept' });

  const full = await page.evaluate(async () => {
    const { setActiveDocId } = await import('/docs/state.js');
    const { render } = await import('/reader/reader.js');
    setActiveDocId(null);
    const real = Storage.prototype.setItem;
    Storage.prototype.setItem = function setItem(key, value) {
      if (key === 'quorvale.filename') throw new DOMException('full', 'QuotaExceededError');
      return real.call(this, key, value);
    };
    render('# Big', 'big.md');
    Storage.prototype.setItem = real;
    return {
      content: localStorage.getItem('quorvale.content'),
      name: localStorage.getItem('quorvale.filename'),
      toast: document.getElementById('toast').textContent,
      shown: document.querySelector('#prose h1')?.textContent,
    };
  });
  assert.deepEqual(full, { content: null, name: null, toast: '文档已打开，但无法保存阅读记录（存储空间不足）', shown: 'Big' });
});

test('the welcome document renders in full, its try-on links wired only as the welcome entry', async () => {
  const { page, errors } = await open();
  const result = await page.evaluate(async () => {
    const { render } = await import('/reader/reader.js');
    const { WELCOME_MD_EN } = await import('/welcome/welcome-doc.js');
    const { docs, setActiveDocId } = await import('/docs/state.js');
    docs.set('w', { id: 'w', isWelcome: true });
    setActiveDocId('w');
    await render(WELCOME_MD_EN, 'Welcome');
    const tryLink = document.querySelector('#prose a[href="#quorvale-reading-terminal"]');
    tryLink?.click();
    const tried = document.documentElement.dataset.reading;
    const outline = [...document.querySelectorAll('#tocList a')].map((a) => a.textContent);
    docs.set('x', { id: 'x' });
    setActiveDocId('x');
    await render(WELCOME_MD_EN, 'Copy');
    return {
      tried,
      outline,
      plainLinks: document.querySelectorAll('#prose a[href^="#quorvale-reading-"]').length,
      file: document.getElementById('fileName').textContent,
    };
  });
  assert.equal(result.tried, 'terminal');
  assert.ok(result.outline.length >= 5 && result.outline[0] === 'Welcome to Quorvale', result.outline.join('|'));
  assert.equal(result.plainLinks, 0, 'another document keeps its links as written');
  assert.equal(result.file, 'Copy');
  assert.deepEqual(errors, []);
});

test('footnote references jump to their notes and back, also with a Chinese label', async () => {
  const { page } = await open({ reducedMotion: 'reduce' });
  await show(page, `# Notes\n\nSee this[^注释].\n\n${'filler\n\n'.repeat(80)}[^注释]: The note.`, 'n.md');
  await page.click('#prose sup.fn-ref a');
  const there = await page.evaluate(() => {
    const wrap = document.getElementById('readerWrap');
    const note = document.querySelector('#prose .footnotes li');
    return Math.round(note.getBoundingClientRect().top - wrap.getBoundingClientRect().top);
  });
  assert.ok(there === 12 || (await view(page)).offset === (await view(page)).max, `note at ${there}`);
  await page.click('#prose .fn-back');
  assert.ok((await view(page)).offset < 400);
});

test('collapsing the outline is stored and applied', async () => {
  const { page } = await open();
  await show(page, '# A\n\ntext', 'a.md');
  await page.click('#btnTocCollapse');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.tocCollapsed')), '1');
  assert.ok(await page.evaluate(() => document.getElementById('mainArea').classList.contains('toc-collapsed')));
  await page.click('#btnTocExpand');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.tocCollapsed')), '0');
  assert.ok(!(await page.evaluate(() => document.getElementById('mainArea').classList.contains('toc-collapsed'))));
});

test('start-up shows the kept text with its outline, in the main window and as a floating reader', async () => {
  const { page, errors } = await openPage(env, { storage: { ...WELCOMED, 'quorvale.content': '# Kept\n\n## Part\n\ntext', 'quorvale.filename': 'kept.md' } });
  await page.waitForFunction(() => document.querySelectorAll('#tocList a').length === 2);
  assert.equal(await page.textContent('#fileName'), 'kept.md');
  const doc = { id: 'f1', name: 'float.md', content: '# Float\n\ntext', lang: 'en', theme: 'dark', reading: 'default', tone: 'cool', font: 'sans', size: 16, path: '' };
  const float = await openPage(env, { role: 'float', aux: { document: doc }, storage: { 'quorvale.content': '# Other' } });
  await float.page.waitForFunction(() => document.querySelector('#prose h1')?.textContent === 'Float');
  assert.equal(await float.page.evaluate(() => localStorage.getItem('quorvale.content')), '# Other', 'a floating reader writes nothing');
  assert.deepEqual([...errors, ...float.errors], []);
});

test('the formula typesetter loads only for a text with formulas, and a render answers once they are drawn, styled and quoted as TeX', async () => {
  const { page, errors } = await open({ storage: { 'quorvale.content': '# Plain\n\nA price of $5 and $10.', 'quorvale.filename': 'plain.md' } });
  await page.waitForSelector('#prose h1');
  assert.equal(await page.evaluate(() => !!globalThis.katex), false, 'a text without formulas leaves it unloaded');
  const md = '# Sums\n\nEnergy is $E = mc^2$ here.\n\n$$\n\\frac{1}{2}\n$$\n';
  // Read in the task that settles the render, before anything else may run.
  const seen = await page.evaluate(async (md) => {
    const { render } = await import('/reader/reader.js');
    const { readingSelectionText } = await import('/reading/copy.js');
    const { textModel } = await import('/annotations/anchor.js');
    await render(md, 'sums.md');
    const p = [...document.querySelectorAll('#prose p')].find((el) => el.textContent.startsWith('Energy'));
    getSelection().selectAllChildren(p);
    const formula = p.querySelector('.katex');
    return {
      typeset: document.querySelectorAll('#prose .math .katex').length,
      face: formula && getComputedStyle(formula).fontFamily,
      copied: readingSelectionText(),
      quoted: textModel(p).text,
    };
  }, md);
  assert.equal(seen.typeset, 2);
  assert.match(seen.face, /KaTeX_Main/, 'its style sheet is in');
  // A copy shows the drawn formula, a highlight quotes its TeX.
  assert.match(seen.copied, /E=mc/);
  assert.doesNotMatch(seen.copied, /mc\^2/);
  assert.equal(seen.quoted, 'Energy is $E = mc^2$ here.');
  assert.deepEqual(errors, []);
});

test('a document that cannot be rendered shows a message; start-up and the other documents carry on', async () => {
  // Nested past what the page takes on: it refuses before the library runs,
  // in every engine. (How deep a short text must be for the library's own
  // recursion to fail depends on the engine's stack.)
  const deep = `${'>'.repeat(20000)} deep\n`.repeat(5);
  const { page, errors } = await openPage(env, {
    role: 'main',
    storage: { ...WELCOMED, 'quorvale.lang': 'en', 'quorvale.content': deep, 'quorvale.filename': 'deep.md' },
    answers: { take_pending_files: { files: [{ name: 'fine.md', content: '# Fine\n\ntext', path: '/d/fine.md' }], errors: [] } },
  });
  await page.waitForFunction(() => document.querySelector('#prose h1')?.textContent === 'Fine');
  assert.ok(await page.evaluate(() => performance.getEntriesByName('quorvale:started').length === 1), 'start-up ran to its end');
  assert.deepEqual(await page.$$eval('#tabBar .tab-name', (els) => els.map((el) => el.textContent)), ['deep.md', 'fine.md']);
  await page.click('#tabBar .tab:first-child');
  await page.waitForSelector('#prose .render-fail');
  const shown = await page.evaluate((deep) => ({
    text: document.getElementById('prose').textContent,
    outline: document.querySelectorAll('#tocList a').length,
    file: document.getElementById('fileName').textContent,
    kept: localStorage.getItem('quorvale.content') === deep,
  }), deep);
  assert.deepEqual(shown, { text: 'This document could not be displayed. It may be nested too deeply or be too complex.', outline: 0, file: 'deep.md', kept: true });
  // The message follows the interface language like every other text.
  await page.evaluate(async () => {
    const { app } = await import('/core/state.js');
    const { applyI18n } = await import('/i18n/i18n.js');
    app.lang = 'zh';
    applyI18n();
  });
  assert.equal(await page.textContent('#prose .render-fail'), '无法显示此文档。它可能嵌套过深或过于复杂。');
  await page.click('#tabBar .tab:last-child');
  await page.waitForFunction(() => document.querySelector('#prose h1')?.textContent === 'Fine' && document.querySelectorAll('#tocList a').length === 1);
  assert.deepEqual(errors, []);
});

test('the reader\'s elements carry their names; the export and annotation controls show', async () => {
  const { page } = await open();
  await show(page, '# A\n\ntext', 'a.md');
  const markup = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const shown = (id) => !!el(id) && el(id).getClientRects().length > 0;
    return {
      pane: `${el('tocPane')?.tagName}.${el('tocPane')?.className}`,
      list: `${el('tocList').tagName}.${el('tocList').className}`,
      entries: [...el('tocList').children].map((li) => li.tagName),
      edge: `${el('tocEdge').tagName}.${el('tocEdge').className}`,
      fabs: el('scrollFabs').className,
      progress: el('readProgress').getAttribute('aria-hidden'),
      docOnly: [...document.querySelectorAll('.doc-only')].map((b) => b.id).sort(),
      shown: { pdf: shown('btnPdf'), annotate: shown('annoMenu') },
    };
  });
  assert.deepEqual(markup, {
    pane: 'ASIDE.toc', list: 'UL.toc-list', entries: ['LI'], edge: 'ASIDE.toc-edge', fabs: 'scroll-fabs', progress: 'true',
    docOnly: ['btnAnnoMain', 'btnCopyMain', 'btnFocus', 'btnPdf', 'btnWide'],
    shown: { pdf: true, annotate: true },
  });
  await page.click('#btnSettings');
  assert.equal(await page.locator('#settingsSwatches .swatch').count(), 5, 'the highlight colours in the settings');
  assert.equal(await page.isVisible('#settingsSwatches'), true);
});
