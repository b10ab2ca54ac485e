// Screenplay sheets: in the main window, a script is laid out on US Letter
// sheets by empty spacers pushed between its blocks. Spacers carry the
// running heads and continuation marks in data attributes only, so they never
// reach selection, search or copy.
import { AUX, app } from '../core/state.js';

const MAX_BLOCKS = 2000;
const SHEET_GAP_PX = 28;
const TITLE_STOP = new Set(['H1', 'H2', 'H3', 'TABLE', 'PRE', 'UL', 'OL']);

function makeSpacer(height, pieces, y0) {
  const div = document.createElement('div');
  div.className = 'sp-break';
  div.setAttribute('aria-hidden', 'true');
  div.contentEditable = 'false';
  div.style.height = `${Math.max(0, height).toFixed(1)}px`;
  for (const { cls, top, data } of pieces) {
    const span = document.createElement('span');
    span.className = cls;
    span.style.top = `${(top - y0).toFixed(1)}px`;
    Object.assign(span.dataset, data);
    div.append(span);
  }
  return div;
}

function clean(root) {
  for (const el of root.querySelectorAll(':scope > .sp-break')) el.remove();
  for (const el of root.querySelectorAll(':scope > .sp-top')) el.classList.remove('sp-top');
  for (const row of root.querySelectorAll('tr.sp-rowbreak')) {
    row.classList.remove('sp-rowbreak');
    row.style.removeProperty('--sp-push');
  }
  root.classList.remove('sp-paged');
}

function isHeading(el) {
  return /^H[1-4]$/.test(el.tagName) || el.classList.contains('sp-label');
}

function groupsFrom(kids, start) {
  const groups = [];
  let i = start;
  while (i < kids.length) {
    const group = [kids[i++]];
    if (group[0].classList.contains('sp-cue')) {
      while (i < kids.length && kids[i].matches('.sp-paren, .sp-line')) group.push(kids[i++]);
    } else if (isHeading(group[0])) {
      while (i < kids.length && group.length < 4 && isHeading(group.at(-1))) group.push(kids[i++]);
    }
    if (i < kids.length && kids[i].classList.contains('sp-trans')) group.push(kids[i++]);
    groups.push(group);
  }
  return groups;
}

function titlePageEnd(kids) {
  if (kids[0]?.tagName !== 'H1') return 0;
  let end = 1;
  while (end < kids.length && end < 4) {
    const el = kids[end];
    if (TITLE_STOP.has(el.tagName) || el.classList.contains('table-scroll') || el.classList.contains('sp-label')) break;
    end += 1;
  }
  return end;
}

function canPage(root) {
  return app.reading === 'screenplay' && !AUX && root.classList.contains('sp-script') && !root.classList.contains('hidden')
    && !document.documentElement.classList.contains('print-layout') && root.children.length <= MAX_BLOCKS;
}

// A CSS length in px as layout keeps it: in 64ths, cut toward zero.
function layoutPx(px) {
  return Math.trunc(px * 64) / 64;
}

// The laid-out script is read once: the sheets are placed on those boxes by
// carrying forward what each spacer and pushed row adds, and every spacer is
// written at the end. Positions are rounded as offsetTop rounds them.
function layoutModel(root) {
  const base = root.getBoundingClientRect().top;
  const boxes = new Map();
  let prevBottom = 0;
  let prevMargin = 0;
  const model = {
    shift: 0,
    read(kids) {
      for (const el of kids) {
        const rect = el.getBoundingClientRect();
        const style = getComputedStyle(el);
        const top = rect.top - base;
        // A spacer before a block keeps the bottom margin above it whole but
        // ends its collapse with the block's top margin, which a sheet top
        // drops: the block moves by the spacer plus this lift.
        const lift = layoutPx(prevMargin) - (top - prevBottom);
        boxes.set(el, { top, height: rect.height, margin: parseFloat(style.marginTop) || 0, lift: Math.abs(lift) < 1 / 128 ? 0 : lift });
        if (el.getClientRects().length) {
          prevBottom = top + rect.height;
          prevMargin = parseFloat(style.marginBottom) || 0;
        }
      }
    },
    offsetTop: (el) => Math.round(boxes.get(el).top + model.shift),
    offsetHeight: (el, grown = 0) => Math.round(boxes.get(el).height + grown),
    bottom: (el) => model.offsetTop(el) + model.offsetHeight(el),
    topOf: (el) => model.offsetTop(el) - boxes.get(el).margin,
    rowTop: (row) => row.getBoundingClientRect().top - base + model.shift,
    // A pushed row's cells take the push as their top padding in place of
    // their own.
    pushRow(row, push) {
      const cell = row.querySelector(':scope > td');
      model.shift += layoutPx(push) - (cell ? layoutPx(parseFloat(getComputedStyle(cell).paddingTop) || 0) : 0);
    },
    // What the flow below moves when a spacer goes in before `el`.
    spacerBefore(el, height) {
      model.shift += layoutPx(Number(Math.max(0, height).toFixed(1))) + boxes.get(el).lift;
    },
  };
  return model;
}

export function screenplayPages(state) {
  const { root } = state;
  clean(root);
  if (!canPage(root)) return;
  root.classList.add('sp-paged');
  const width = root.offsetWidth;
  state.sheetWidth = width;
  const column = root.parentElement?.getBoundingClientRect().width ?? 0;
  if (!width || column < width) {
    root.classList.remove('sp-paged');
    return;
  }
  const c = width / 85;
  const P = 110 * c;
  const S = P + SHEET_GAP_PX;
  const M = 10 * c;
  const line = parseFloat(getComputedStyle(root).lineHeight) || (1.4 * c) / 0.6;
  const zh = root.dataset.spLang === 'zh';
  const fileTitle = String(app.filename || '').replace(/\.(md|markdown|txt)$/i, '');
  const title = root.querySelector(':scope > h1')?.textContent.trim() || fileTitle;
  const kids = [...root.children].filter((el) => el.tagName !== 'HR');
  if (!kids.length) return;
  const model = layoutModel(root);
  model.read(kids);
  const end = document.createElement('span');
  root.append(end);
  const endTop = end.getBoundingClientRect().top - root.getBoundingClientRect().top;
  end.remove();
  const writes = [];
  const spacer = (before, height, pieces, y0) => {
    const div = makeSpacer(height, pieces, y0);
    writes.push(() => {
      before.before(div);
      before.classList.add('sp-top');
    });
    model.spacerBefore(before, height);
    return div;
  };
  const titleEnd = titlePageEnd(kids);
  const head = (k, n) => ({ cls: 'sp-head', top: k * S + 5 * c, data: { title, no: `${n}.` } });
  let page = 0;
  let no = titleEnd ? 0 : 1;
  let scene = null;
  let seen = false;
  let foot = null;

  const splitRows = (group) => {
    const table = group.find((el) => el.matches('table, .table-scroll'));
    if (!table) return;
    const pushed = [];
    const tableTopOf = model.topOf(table);
    const before = model.shift;
    for (const row of table.querySelectorAll('tbody tr')) {
      const t = model.rowTop(row);
      const b = t + row.getBoundingClientRect().height;
      if (b <= page * S + P - M || t <= page * S + M + 1) continue;
      const push = ((page + 1) * S + M - t).toFixed(1);
      writes.push(() => {
        row.classList.add('sp-rowbreak');
        row.style.setProperty('--sp-push', `${push}px`);
      });
      model.pushRow(row, Number(push));
      page += 1;
      no += 1;
      pushed.push([page, no]);
    }
    if (!pushed.length) return;
    // The table keeps its top and grows by the rows it pushed.
    const y0 = tableTopOf + model.offsetHeight(table, model.shift - before);
    const div = makeSpacer(0, pushed.map(([k, n]) => head(k, n)), y0);
    writes.push(() => table.after(div));
  };

  const breakBefore = (first, marks) => {
    const y0 = model.topOf(first);
    const next = page + 1;
    const pieces = [];
    if (marks) pieces.push({ cls: 'sp-more', top: page * S + P - 7 * c, data: { t: zh ? '（接下页）' : '(CONTINUED)' } });
    no += 1;
    pieces.push(head(next, no));
    let h = next * S + M;
    if (marks) {
      pieces.push({ cls: 'sp-contd', top: h, data: { t: zh ? '接上页：' : 'CONTINUED:', n: String(scene) } });
      pieces.push({ cls: 'sp-cnl', top: h, data: { n: String(scene) } });
      h += 2 * line;
    }
    spacer(first, h - y0, pieces, y0);
    page = next;
  };

  const sceneOf = (group) => group.find((el) => el.classList.contains('sp-scene'));
  const groups = groupsFrom(kids, titleEnd);
  if (!titleEnd) {
    spacer(kids[0], M, [head(0, 1)], 0);
  } else {
    spacer(kids[0], 38 * c, [], 0);
    const group = groups[0];
    if (group) {
      const first = group[0];
      const y0 = model.topOf(first);
      page = 1;
      no = 1;
      foot = { cls: 'sp-foot', top: P - M, data: { l: fileTitle, r: '' } };
      const div = spacer(first, S + M - y0, [foot, head(1, 1)], y0);
      foot = div.querySelector('.sp-foot');
      const opens = sceneOf(group);
      if (opens) {
        scene = Number(opens.dataset.spNo);
        seen = true;
      }
      splitRows(group);
    }
  }
  for (const group of groups.slice(titleEnd ? 1 : 0)) {
    const first = group[0];
    const opens = sceneOf(group);
    if (/^H[12]$/.test(first.tagName) && !first.classList.contains('sp-scene') && seen) {
      scene = opens ? Number(opens.dataset.spNo) : null;
      breakBefore(first, false);
      continue;
    }
    if (opens) {
      scene = Number(opens.dataset.spNo);
      seen = true;
    }
    if (model.bottom(group.at(-1)) > page * S + P - M && model.topOf(first) > page * S + M + 1) {
      breakBefore(first, scene !== null && !opens);
    }
    splitRows(group);
  }
  for (const write of writes) write();
  root.append(makeSpacer((page + 1) * S - SHEET_GAP_PX - Math.round(endTop + model.shift), [], 0));
  if (foot) foot.dataset.r = zh ? `${no} 页` : `${no} ${no === 1 ? 'page' : 'pages'}`;
}
