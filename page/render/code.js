// Code blocks (label, line numbers, colouring, copy button), prompt copy
// blocks, click-to-copy inline code and the copy menu.
import { $ } from '../core/dom.js';
import { app } from '../core/state.js';
import { toast } from '../frame/toast.js';
import { t, onLanguageApplied } from '../i18n/i18n.js';
import { icon } from '../icons/icons.js';
import { writeText, writeRich, canWriteRich } from './clipboard.js';
import { mdToPlain } from './plain.js';

export const LANG_DOTS = {
  js: '#E8C547', javascript: '#E8C547',
  ts: '#3B78C3', typescript: '#3B78C3',
  jsx: '#58B6D1', tsx: '#58B6D1',
  json: '#8B929C',
  py: '#3D7AB8', python: '#3D7AB8',
  rust: '#C2703D', rs: '#C2703D',
  go: '#38A9C9',
  java: '#C0713A',
  kotlin: '#8E6CEF', kt: '#8E6CEF',
  c: '#6B7A8F',
  cpp: '#5A6FB0', 'c++': '#5A6FB0',
  cs: '#6A4C9C', csharp: '#6A4C9C',
  swift: '#E2683C',
  php: '#7A86B8',
  ruby: '#B8433F', rb: '#B8433F',
  sh: '#5BA35B', bash: '#5BA35B', shell: '#5BA35B', zsh: '#5BA35B',
  powershell: '#3A6EA5', ps1: '#3A6EA5',
  html: '#D9643A', xml: '#D9643A',
  css: '#7254B8',
  scss: '#B85C8C',
  sql: '#C08A2E',
  yaml: '#A33E3E', yml: '#A33E3E',
  toml: '#8B6A4F',
  md: '#6B7280', markdown: '#6B7280',
  diff: '#5BA35B',
};

const FAMILIES = {
  hash: 'py python sh bash shell zsh ruby rb yaml yml toml ini conf powershell ps1 r perl dockerfile makefile',
  code: 'js javascript ts typescript jsx tsx json jsonc rust rs css scss less sql c h cpp c++ cc hpp java go golang cs csharp kotlin kt swift php dart scala groovy objc',
  markup: 'html xml svg vue xhtml',
};
const FAMILY_OF = new Map();
for (const [family, tags] of Object.entries(FAMILIES)) for (const tag of tags.split(' ')) FAMILY_OF.set(tag, family);

const CODE_KEYWORDS = new Set(`import from as def class return if else elif for while in is not and or try except
finally with async await lambda pass raise yield global nonlocal True False None const let var function new throw
catch export default true false null undefined this super typeof instanceof void delete of public private protected
static final abstract interface type extends implements throws synchronized volatile transient package fn pub mut
impl use match self Self enum struct mod move where loop break continue crate dyn ref trait unsafe func go defer
chan map range select switch case fallthrough goto int long short char float double bool boolean byte unsigned
signed sizeof typedef namespace template typename virtual override using auto register extern inline constexpr
nullptr val object when fun data sealed companion guard protocol extension init deinit inout echo fi then do done
esac local readonly SELECT FROM WHERE ORDER BY GROUP INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE JOIN LEFT
RIGHT ON AND OR NOT NULL AS LIMIT`.split(/\s+/));

const STRINGS = String.raw`"""[\s\S]*?"""|'''[\s\S]*?'''|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|` + '`(?:\\\\[\\s\\S]|[^`\\\\])*`';
const NUMBERS = String.raw`\b0x[0-9a-fA-F]+\b|\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?`;
const WORDS = String.raw`[A-Za-z_$][\w$]*`;
const PATTERNS = {
  markup: /<!--[\s\S]*?-->|"[^"]*"|'[^']*'|<\/?[A-Za-z][\w:-]*|[A-Za-z_:][\w:.-]*(?==)/g,
  hash: new RegExp(`#[^\\n]*|${STRINGS}|${NUMBERS}|${WORDS}`, 'g'),
  code: new RegExp(String.raw`\/\*[\s\S]*?\*\/|\/\/[^\n]*|^[ \t]*#[ \t]*[a-z]+|` + `${STRINGS}|${NUMBERS}|${WORDS}`, 'gm'),
};

const MAX_GUTTER_LINES = 5000;
const MAX_COLOUR_CHARS = 200000;

function tokenClass(family, match, text, end) {
  if (family === 'markup') {
    if (match.startsWith('<!--')) return 'hl-comment';
    if (match[0] === '"' || match[0] === "'") return 'hl-string';
    if (match[0] === '<') return 'hl-tag';
    return 'hl-attr';
  }
  if (match.startsWith('/*') || match.startsWith('//') || (family === 'hash' && match[0] === '#')) return 'hl-comment';
  if (/^[ \t]*#/.test(match)) return 'hl-keyword';
  if (match[0] === '"' || match[0] === "'" || match[0] === '`') return 'hl-string';
  if (/^\d/.test(match)) return 'hl-number';
  if (CODE_KEYWORDS.has(match)) return 'hl-keyword';
  const after = text.slice(end, end + 2);
  if (after[0] === '(' || /^\s\($/.test(after) || after === '!(') return 'hl-function';
  if (family === 'code' && /^[A-Z][a-z0-9][A-Za-z0-9]*$/.test(match)) return 'hl-type';
  return null;
}

// One left-to-right pass; the code's text stays exactly the source.
export function colourCode(code, family) {
  const text = code.textContent;
  const pattern = PATTERNS[family];
  pattern.lastIndex = 0;
  const out = document.createDocumentFragment();
  let at = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (!m[0]) { pattern.lastIndex += 1; continue; }
    const cls = tokenClass(family, m[0], text, m.index + m[0].length);
    if (!cls) continue;
    if (m.index > at) out.append(text.slice(at, m.index));
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = m[0];
    out.append(span);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.append(text.slice(at));
  code.replaceChildren(out);
}

// Colouring of long documents waits for idle time after the first paint,
// visible blocks first, in slices that never hold a frame for long.
const SYNC_BUDGET = 50000;
const SLICE_MS = 8;
const colouring = { queue: [], timer: 0, idle: null, done: null, observer: null };

function visibleFirst(entries) {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const at = colouring.queue.findIndex((job) => job.pre === entry.target);
    if (at > 0) colouring.queue.unshift(...colouring.queue.splice(at, 1));
  }
}

function runSlice() {
  colouring.timer = 0;
  const until = performance.now() + SLICE_MS;
  while (colouring.queue.length && performance.now() < until) {
    const job = colouring.queue.shift();
    colouring.observer?.unobserve(job.pre);
    if (job.pre.isConnected && job.code.parentElement === job.pre) colourCode(job.code, job.family);
  }
  if (colouring.queue.length) scheduleSlice();
  else { colouring.done?.(); colouring.idle = null; colouring.done = null; }
}

function scheduleSlice() {
  if (colouring.timer) return;
  const next = () => { colouring.timer = typeof requestIdleCallback === 'function'
    ? requestIdleCallback(runSlice, { timeout: 120 }) : setTimeout(runSlice, 0); };
  colouring.timer = -1;
  requestAnimationFrame(() => setTimeout(next, 0));
}

function queueColouring(pre, code, family) {
  if (!colouring.idle) colouring.idle = new Promise((resolve) => { colouring.done = resolve; });
  if (!colouring.observer && typeof IntersectionObserver === 'function') colouring.observer = new IntersectionObserver(visibleFirst);
  colouring.queue.push({ pre, code, family });
  colouring.observer?.observe(pre);
  scheduleSlice();
}

// Resolves when every queued code block has been coloured.
export function codeColoured() {
  return colouring.idle || Promise.resolve();
}

function languageOf(code) {
  const cls = [...code.classList].find((c) => c.startsWith('language-'));
  return (cls ? cls.slice('language-'.length) : '').toLowerCase() || 'text';
}

export function decorateCode(pre, { defer = false } = {}) {
  const code = [...pre.children].find((el) => el.tagName === 'CODE');
  if (!code || [...pre.children].some((el) => el.classList.contains('code-language'))) return;
  const lang = languageOf(code);
  const label = document.createElement('span');
  label.className = 'code-language';
  label.textContent = lang;
  if (Object.hasOwn(LANG_DOTS, lang)) label.dataset.lang = lang;
  pre.prepend(label);
  const text = code.textContent;
  const lines = text.replace(/\n$/, '').split('\n').length;
  if (lines >= 2 && lines <= MAX_GUTTER_LINES) {
    const gutter = document.createElement('span');
    gutter.className = 'code-lines';
    gutter.setAttribute('aria-hidden', 'true');
    gutter.textContent = Array.from({ length: lines }, (_, i) => i + 1).join('\n');
    code.before(gutter);
    pre.style.setProperty('--gutter', `${String(lines).length}ch`);
    pre.classList.add('has-lines');
  }
  const family = FAMILY_OF.get(lang);
  if (!family || text.length > MAX_COLOUR_CHARS) return;
  if (defer) queueColouring(pre, code, family);
  else colourCode(code, family);
}

export function copyButtonLabel(button, copied) {
  const text = t(copied ? 'copied' : 'copyBtn');
  button.innerHTML = icon(copied ? 'copied' : 'copy');
  if (button.parentElement?.tagName !== 'PRE') {
    const span = document.createElement('span');
    span.textContent = text;
    button.append(span);
  }
  button.title = text;
  button.setAttribute('aria-label', text);
}

const copyTimers = new WeakMap();

function blockText(block) {
  if (block.tagName === 'PRE') {
    const code = [...block.children].find((el) => el.tagName === 'CODE');
    if (code) return code.textContent;
  }
  const clone = block.cloneNode(true);
  for (const el of clone.querySelectorAll('button, .code-language, .code-lines')) el.remove();
  for (const br of clone.querySelectorAll('br')) br.replaceWith('\n');
  const parts = [...clone.children].map((el) => el.textContent.trim()).filter(Boolean);
  return parts.length ? parts.join('\n\n') : clone.textContent.trim();
}

async function onCopyClick(event) {
  event.stopPropagation();
  const button = event.currentTarget;
  const block = button.parentElement;
  if (!block) return;
  try {
    await writeText(blockText(block));
  } catch {
    toast(t('pasteFail'));
    return;
  }
  button.classList.add('ok');
  block.classList.add('copied');
  copyButtonLabel(button, true);
  toast(t(block.tagName === 'PRE' ? 'copied' : 'copiedBlock'));
  clearTimeout(copyTimers.get(button));
  copyTimers.set(button, setTimeout(() => {
    button.classList.remove('ok');
    block.classList.remove('copied');
    copyButtonLabel(button, false);
  }, 1400));
}

export function bindCodeCopies(root) {
  const blocks = root.querySelectorAll('pre.copy-block');
  let budget = SYNC_BUDGET;
  for (const pre of blocks) {
    budget -= pre.textContent.length;
    decorateCode(pre, { defer: budget < 0 });
    if (![...pre.children].some((el) => el.tagName === 'BUTTON')) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'code-copy block-copy';
      pre.prepend(button);
    }
  }
  for (const button of root.querySelectorAll('button.code-copy, button.block-copy')) {
    copyButtonLabel(button, button.classList.contains('ok'));
    if (button.dataset.bound === '1') continue;
    button.dataset.bound = '1';
    button.addEventListener('click', onCopyClick);
  }
}

// Inline code is copied by one page-wide handler (initRenderUi).
export function enhanceKeywordCopies() {}

const PROMPT_WORDS = '(?:(?:image|video|english|chinese) )?(?:banana|veo|prompts?)';
const KEYWORD_WORDS = 'keywords?(?:\\s*/\\s*关键词)?';
const CN_PROMPT = '(?:中文|英文|生图|图像|图片|视频|正向|负向)?提示词';
const CN_KEYWORD = '(?:中文|英文)?关键词';
const EXACT_HEADING = new RegExp(`^(?:${PROMPT_WORDS}|${KEYWORD_WORDS}|${CN_PROMPT}|${CN_KEYWORD})(?:\\s*[:：])?$`, 'i');

export function isExactPromptHeading(text) {
  return EXACT_HEADING.test(String(text ?? '').trim());
}

const NOT_PROMPT = /^(?:日期|用法|说明|备注|注意|参考图|参考资产|操作|建议|推荐|tips?|notes?|usage|references?)\s*[:：]/i;
const PROMPT_TERMS = ['角色设定', '三视图', '人物', '构图', '画面', '镜头', '景别', '光线', '光影', '质感', '背景', '皮肤', '胶片',
  'photorealistic', 'cinematic', 'composition', 'lighting', 'texture', 'camera', 'generate', 'create'];

export function isPromptParagraph(text, explicit) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed || NOT_PROMPT.test(trimmed)) return false;
  if (explicit) return true;
  if (trimmed.length < 50) return false;
  const lower = trimmed.toLowerCase();
  return PROMPT_TERMS.filter((term) => lower.includes(term)).length >= 3;
}

const REFERENCE_ITEM = /^(?:图\s*\d|不接参考图|参考图|references?)/i;
const UPLOAD_NOTE = /^(?:上传|参考图|参考资产|参考|素材|uploads?|attachments?|attach|references?)\s*[:：]/i;
const HEADING = /^H[1-6]$/;

const CREATIVE = /提示词|prompt/i;

// Whether `root` (a slice) holds a heading that may start a copy block: the
// grouping below, which looks across blocks, then has to run on the whole.
export function mayHoldCopyBlocks(root) {
  for (const el of root.children) {
    if (!HEADING.test(el.tagName)) continue;
    const text = el.textContent;
    if (isExactPromptHeading(text) || (el.tagName === 'H1' && CREATIVE.test(text))) return true;
  }
  return false;
}

// Answers the copy blocks it made.
export function enhanceCopyBlocks(root) {
  const children = [...root.children];
  const firstH1 = root.querySelector('h1');
  const creative = !!firstH1 && CREATIVE.test(firstH1.textContent);
  const boxes = [];
  children.forEach((heading, at) => {
    if (!HEADING.test(heading.tagName)) return;
    const explicit = isExactPromptHeading(heading.textContent);
    if (!explicit && !(creative && heading.tagName !== 'H1')) return;
    const group = [];
    for (let next = at + 1; next < children.length; next += 1) {
      const el = children[next];
      if (HEADING.test(el.tagName) || el.classList.contains('copy-block')) break;
      const text = el.textContent;
      const isList = el.tagName === 'UL' || el.tagName === 'OL';
      if (!group.length && isList && !explicit
        && [...el.children].every((li) => REFERENCE_ITEM.test(li.textContent.trim()))) continue;
      if (!group.length && el.tagName === 'P' && UPLOAD_NOTE.test(text.trim())) continue;
      if (el.tagName !== 'P' && el.tagName !== 'BLOCKQUOTE' && !(isList && explicit)) break;
      if (!isPromptParagraph(text, explicit)) break;
      group.push(el);
    }
    if (!group.length) return;
    const box = document.createElement('div');
    box.className = 'copy-block block';
    group[0].before(box);
    box.append(...group);
    const label = document.createElement('span');
    label.className = 'code-language block-label';
    label.dataset.i18n = /关键词|keywords?/i.test(heading.textContent) ? 'keywordLabel' : 'promptLabel';
    label.textContent = t(label.dataset.i18n);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'block-copy';
    box.prepend(button, label);
    boxes.push(box);
  });
  // The rest of the root's copy buttons are bound already.
  for (const box of boxes) bindCodeCopies(box);
  return boxes;
}

export async function copyText(text, toastKey) {
  try {
    await writeText(text);
  } catch {
    toast(t('pasteFail'));
    return false;
  }
  toast(t(toastKey));
  return true;
}

// The copy menu's action on the active document (its text in `app.raw`, its
// rendered root `prose`); a caller may pass another text and root.
export async function cleanCopy(mode, { source = app.raw, root = $('prose') } = {}) {
  const text = String(source ?? '');
  if (!text.trim()) return;
  if (mode === 'md') { await copyText(text, 'copiedMd'); return; }
  if (mode !== 'html' || !root) return;
  const clone = root.cloneNode(true);
  for (const el of clone.querySelectorAll('button, .code-language, .code-lines, .academic-lines, .academic-notes, .academic-meta')) el.remove();
  const plain = mdToPlain(text);
  try {
    if (canWriteRich()) {
      await writeRich(clone.innerHTML, plain);
      toast(t('copiedHtml'));
    } else {
      await writeText(plain);
      toast(t('copiedPlain'));
    }
  } catch {
    toast(t('pasteFail'));
  }
}

const inlineTimers = new WeakMap();

async function onInlineCodeClick(event) {
  const code = event.target.closest?.('code');
  if (!code || !code.closest('.prose') || code.closest('pre') || code.closest('a')) return;
  const selection = getSelection();
  if (selection && !selection.isCollapsed && selection.rangeCount
    && code.contains(selection.getRangeAt(0).startContainer)) return;
  const text = code.textContent;
  try {
    await writeText(text);
  } catch {
    toast(t('pasteFail'));
    return;
  }
  code.classList.remove('just-copied');
  void code.offsetWidth;
  code.classList.add('just-copied');
  clearTimeout(inlineTimers.get(code));
  inlineTimers.set(code, setTimeout(() => code.classList.remove('just-copied'), 700));
  toast(`${t('copiedKeyword')} · ${text.slice(0, 40)}`);
}

// Inline code under `root` (a rendered root, or a slice about to join one)
// tells that a click copies it.
export function titleInlineCode(root) {
  const tip = t('clickToCopy');
  for (const code of root.querySelectorAll('code')) {
    if (!code.closest('pre') && !code.closest('a')) code.title = tip;
  }
}

function labelInlineCode() {
  for (const prose of document.querySelectorAll('.prose')) titleInlineCode(prose);
  for (const button of document.querySelectorAll('.prose button.block-copy')) {
    copyButtonLabel(button, button.classList.contains('ok'));
  }
}

export function closeCopyMenu() {
  const menu = $('copyMenu');
  if (!menu) return false;
  menu.classList.remove('open');
  $('btnCopyMain')?.setAttribute('aria-expanded', 'false');
  return true;
}

const COPY_ITEMS = `
<button type="button" role="menuitem" data-copy-mode="html"><span data-i18n="copyHtml"></span><span class="hint" data-i18n="copyHtmlHint"></span></button>
<button type="button" role="menuitem" data-copy-mode="md"><span>Markdown</span><span class="hint" data-i18n="copyMdHint"></span></button>`;

function wireCopyMenu() {
  const button = $('btnCopyMain');
  const menu = $('copyMenu');
  if (!button || !menu) return;
  const panel = $('copyMenuPanel');
  if (panel && !panel.querySelector('[data-copy-mode]')) panel.innerHTML = COPY_ITEMS;
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    const open = menu.classList.toggle('open');
    button.setAttribute('aria-expanded', String(open));
  });
  for (const item of menu.querySelectorAll('[data-copy-mode]')) {
    item.addEventListener('click', (event) => {
      event.stopPropagation();
      cleanCopy(item.dataset.copyMode);
      closeCopyMenu();
    });
  }
  document.addEventListener('click', closeCopyMenu);
}

let started = false;

// Once per page: the language-dot colours, the inline copy handler, the copy
// menu and the labels that follow the interface language.
export function initRenderUi() {
  if (started) return;
  started = true;
  const sheet = document.createElement('style');
  sheet.textContent = Object.entries(LANG_DOTS)
    .map(([tag, colour]) => `.copy-block > .code-language[data-lang="${tag}"] { --lang-dot: ${colour}; }`).join('\n');
  document.head.append(sheet);
  document.addEventListener('click', onInlineCodeClick);
  wireCopyMenu();
  onLanguageApplied(labelInlineCode);
}
