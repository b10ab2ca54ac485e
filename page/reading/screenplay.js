// Screenplay roles: scene headings, cues, parentheticals, dialogue lines and
// transitions, marked at every render in every theme (the classes only take
// effect in the screenplay theme). Only classes, data attributes and wrapper
// spans are added: the text stays exactly as written.
const NUM = '[0-9０-９一二三四五六七八九十百零〇两]+';
export const SP_PREFIX = new RegExp(
  `^\\s*((?:第\\s*(${NUM})\\s*场|场景\\s*(${NUM})|(?:scene|sc\\.)\\s*([0-9]+[a-z]?)|([0-9]+[a-z]?)(?=[.、．:：\\s]))\\s*[.、．:：—–-]?\\s*)`, 'i');
export const SP_SLUG = /^(?:(?:int\.?\/ext|ext\.?\/int)\.?|i\/e\.?|int\.|ext\.|内外景|内\/外|内景|外景)/i;
export const SP_TRANS = /^(?:cut to|smash cut to|match cut to|dissolve to|fade to black|fade out|fade in|切至|切到|淡出|淡入|叠化至|叠化|黑场|硬切)[：:.。]?$/i;
export const SP_PAREN = /^[(（][^()（）]*[)）]$/;
const CUE_MAX = 24;
const AFTER_NAME = /^([ \t]*[(（][^()（）\n]*[)）])?(?:([ \t]*[:：][ \t]*)|([ \t]*\n))?/;
const CHINESE_DIGITS = { 零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };

export function spNumber(s) {
  const text = String(s ?? '');
  if (!text) return 0;
  if (/[0-9０-９]/.test(text)) {
    const ascii = text.replace(/[０-９]/g, (d) => String.fromCharCode(d.charCodeAt(0) - 0xFF10 + 48));
    const lead = /^\d+/.exec(ascii);
    return lead ? Number(lead[0]) : 0;
  }
  let total = 0;
  let digit = 0;
  for (const ch of text) {
    if (ch in CHINESE_DIGITS) digit = CHINESE_DIGITS[ch];
    else if (ch === '十' || ch === '百') {
      total += (digit || 1) * (ch === '十' ? 10 : 100);
      digit = 0;
    }
  }
  return total + digit;
}

export function spScene(text) {
  const match = SP_PREFIX.exec(text);
  const named = !!match && !match[5];
  const rest = match ? text.slice(match[0].length) : text;
  if (!named && !SP_SLUG.test(rest.trimStart())) return null;
  if (!match) return { prefix: '', no: 0 };
  return { prefix: match[1], no: spNumber(match[2] ?? match[3] ?? match[4] ?? match[5]) };
}

export function spSplitText(node, at) {
  if (!node || node.nodeType !== Node.TEXT_NODE || at <= 0 || at >= node.data.length) return null;
  return node.splitText(at);
}

function speaker(text) {
  return text.replace(/[(（][^()（）]*[)）]\s*$/, '').trim().toUpperCase();
}

function wrap(nodes, className) {
  const span = document.createElement('span');
  span.className = className;
  nodes[0].before(span);
  span.append(...nodes);
  return span;
}

// A paragraph that opens with a bold name, split into cue, parenthetical,
// colon and line spans. Answers whether it was a cue paragraph.
export function spSegments(p) {
  const name = p.querySelector(':scope > strong');
  const first = name.nextSibling;
  const ends = new Set([name]);
  if (first && first.nodeType === Node.TEXT_NODE) {
    const read = AFTER_NAME.exec(first.data);
    const joint = read[2] || read[3];
    const whole = read[0].length > 0 && read[0].length === first.data.length && first.nextSibling?.nodeName === 'BR';
    if (!joint && !whole) return false;
    let node = first;
    if (read[1] && (joint || node.data.length > read[1].length)) {
      const rest = spSplitText(node, read[1].length);
      ends.add(node);
      node = rest;
    }
    if (node && joint) {
      spSplitText(node, joint.length);
      ends.add(node);
    }
  } else if (first && first.nodeName !== 'BR') {
    return false;
  }
  // Every hard break ends a segment, and so does each line feed of the text
  // that follows (the rest of a split node is examined again).
  for (let node = name.nextSibling; node; node = node.nextSibling) {
    if (node.nodeName === 'BR') ends.add(node);
    else if (node.nodeType === Node.TEXT_NODE && node.data.includes('\n')) {
      spSplitText(node, node.data.indexOf('\n') + 1);
      ends.add(node);
    }
  }
  const runs = [];
  let run = [];
  for (const node of [...p.childNodes]) {
    run.push(node);
    if (ends.has(node)) {
      runs.push(run);
      run = [];
    }
  }
  if (run.length) runs.push(run);
  const kept = runs.filter((nodes) => nodes.includes(name) || nodes.some((n) => /\S/.test(n.textContent) && n.nodeName !== 'BR'));
  if (kept.length < 2) return false;
  let firstLine = null;
  for (const nodes of kept) {
    const text = nodes.map((n) => n.textContent).join('').trim();
    let cls = 'sp-line';
    if (nodes.includes(name)) cls = 'sp-cue';
    else if (text === ':' || text === '：') cls = 'sp-colon';
    else if (SP_PAREN.test(text)) cls = 'sp-paren';
    const span = wrap(nodes, cls);
    if (cls === 'sp-line' && !firstLine) firstLine = span;
  }
  const lead = firstLine?.firstChild;
  if (lead?.nodeType === Node.TEXT_NODE) {
    const paren = /^\s*[(（][^()（）]*[)）]\s*/.exec(lead.data);
    if (paren && paren[0].length < lead.data.length) {
      spSplitText(lead, paren[0].length);
      const span = document.createElement('span');
      span.className = 'sp-paren';
      firstLine.before(span);
      span.append(lead);
    }
  }
  p.classList.add('sp-block');
  return true;
}

// `sp-more`: a parenthetical or line whose dialogue goes on in the next
// paragraph, which takes no gap after it. A class rather than a `:has(+ …)`
// rule: for each class changed under such a rule WebKit matches every earlier
// sibling again, so marking a long script took time in the square of its
// length.
const ROLE_CLASSES = ['sp-scene', 'sp-cue', 'sp-paren', 'sp-line', 'sp-block', 'sp-trans', 'sp-action', 'sp-label', 'sp-more'];

function cueStrong(p) {
  const strong = p.firstElementChild;
  if (!strong || strong.tagName !== 'STRONG') return null;
  const before = p.firstChild;
  if (before !== strong && !(before.nodeType === Node.TEXT_NODE && !/\S/.test(before.data) && before.nextSibling === strong)) return null;
  return strong.textContent.trim().length <= CUE_MAX ? strong : null;
}

function markNumberPrefix(heading, prefix) {
  const first = heading.firstChild;
  if (!prefix || !first || first.nodeType !== Node.TEXT_NODE) return;
  const lead = first.data.length - first.data.trimStart().length;
  if (!first.data.slice(lead).startsWith(prefix)) return;
  const end = lead + prefix.length;
  if (end >= first.data.length) return;
  first.splitText(end);
  const number = lead ? first.splitText(lead) : first;
  wrap([number], 'sp-no');
}

// The scene headings among the top-level `blocks`, added to `scenes`.
export function findScenes(blocks, scenes) {
  for (const el of blocks) {
    if (!/^H[234]$/.test(el.tagName)) continue;
    const scene = spScene(el.textContent.trim());
    if (scene) scenes.set(el, scene);
  }
  return scenes;
}

// `found`: the root's scene headings, when its slices were searched for them
// as they were made (findScenes): a document of 100,000 headings is then not
// read again in the task that ends its making.
export function screenplayMarkup(root, found = null) {
  const scenes = found ?? findScenes(root.children, new Map());
  root.classList.toggle('sp-script', scenes.size > 0);
  if (!scenes.size) {
    delete root.dataset.spLang;
    return;
  }
  const kids = [...root.children];
  const sample = [...scenes.keys()].map((el) => el.textContent).join('') + kids.slice(0, 80).map((el) => el.textContent).join('');
  const cjk = sample.match(/[\u3400-\u9FFF]/g)?.length ?? 0;
  const latin = sample.match(/[A-Za-z]/g)?.length ?? 0;
  root.dataset.spLang = 2 * cjk >= latin ? 'zh' : 'en';
  const mark = root.dataset.spLang === 'zh' ? '（续）' : "(CONT'D)";
  let inScene = false;
  let lastCue = '';
  let number = 0;
  let after = '';
  const markCue = (el) => {
    const name = speaker(el.textContent);
    if (name && name === lastCue && after === 'action') el.dataset.spCont = mark;
    lastCue = name;
    after = 'dialogue';
  };
  for (let i = 0; i < kids.length; i++) {
    const el = kids[i];
    const segmented = el.querySelector(':scope > .sp-cue');
    el.classList.remove(...ROLE_CLASSES);
    if (/^H[1-6]$/.test(el.tagName)) {
      const scene = scenes.get(el);
      inScene = !!scene;
      lastCue = '';
      after = '';
      if (!scene) continue;
      el.classList.add('sp-scene');
      number = scene.no || number + 1;
      el.dataset.spNo = String(number);
      if (!el.querySelector(':scope > .sp-no')) markNumberPrefix(el, scene.prefix);
      continue;
    }
    if (el.tagName !== 'P') {
      if (inScene) after = 'action';
      continue;
    }
    const text = el.textContent.trim();
    if (!inScene) {
      const only = el.children.length === 1 && el.firstElementChild.tagName === 'STRONG' ? el.firstElementChild : null;
      if (only && only.textContent.trim() === text) el.classList.add('sp-label');
      continue;
    }
    if (SP_TRANS.test(text)) {
      el.classList.add('sp-trans');
      after = 'action';
      continue;
    }
    const strong = segmented ? null : cueStrong(el);
    if (segmented) {
      el.classList.add('sp-block');
      markCue(segmented);
      continue;
    }
    if (!strong) {
      el.classList.add('sp-action');
      after = 'action';
      continue;
    }
    if (strong.textContent.trim() === text) {
      el.classList.add('sp-cue');
      markCue(el);
      let expect = 'any';
      let last = null;
      while (i + 1 < kids.length) {
        const next = kids[i + 1];
        if (next.tagName !== 'P' || next.firstChild?.nodeName === 'STRONG') break;
        next.classList.remove(...ROLE_CLASSES);
        const role = SP_PAREN.test(next.textContent.trim()) ? 'sp-paren' : 'sp-line';
        if (role === 'sp-line' && expect === 'done') break;
        next.classList.add(role);
        expect = role === 'sp-paren' ? 'line' : 'done';
        if (last && last.classList.contains('sp-paren') !== (role === 'sp-paren')) last.classList.add('sp-more');
        last = next;
        i += 1;
      }
      continue;
    }
    if (spSegments(el)) {
      markCue(el.querySelector(':scope > .sp-cue'));
    } else {
      el.classList.add('sp-action');
      after = 'action';
    }
  }
}
