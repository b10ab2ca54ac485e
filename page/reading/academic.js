// The academic manuscript: the authors-and-abstract block read from the front
// matter, and the reader's notes written in the right margin.
import { app } from '../core/state.js';
import { hook } from '../core/hooks.js';

const FRONT = /^\uFEFF?---[ \t]*\r?\n([\s\S]*?)\r?\n(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;
const EMPTY_FRONT = /^\uFEFF?---[ \t]*\r?\n(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;
const KEY_LINE = /^(author|affiliation|abstract)\s*:\s*(.*)$/;
const BLOCK_INDICATOR = /^([>|])[-+]?\s*$/;
const BLOCK_LINE = /^(?:\s+\S|\s*-\s)/;
const TERMS = [['author', 'Authors'], ['affiliation', 'Affiliations'], ['abstract', 'Abstract']];
const NOTE_GAP_PX = 8;
const NOTE_LINE_PX = 19;
const NOTE_CHARS_PER_LINE = 7;
const NOTE_MAX_LINES = 6;

function scalar(text) {
  const s = text.trim();
  if (s.length >= 2 && (s[0] === '"' || s[0] === "'") && s.at(-1) === s[0]) return s.slice(1, -1);
  return s;
}

// author / affiliation / abstract from the front matter, each read as a
// plain value, a flow list or an indented block.
export function frontMatter(raw) {
  const text = String(raw ?? '');
  const match = FRONT.exec(text);
  if (!match) return {};
  const lines = match[1].split(/\r?\n/);
  const values = {};
  for (let i = 0; i < lines.length; i++) {
    const key = KEY_LINE.exec(lines[i]);
    if (!key) continue;
    const rest = key[2];
    let value;
    const indicator = BLOCK_INDICATOR.exec(rest);
    if (rest.trim() === '' || indicator) {
      const pieces = [];
      while (i + 1 < lines.length && BLOCK_LINE.test(lines[i + 1])) {
        pieces.push(scalar(lines[++i].replace(/^\s*-\s+/, '')));
      }
      value = pieces.join(indicator?.[1] === '|' ? '\n' : ' ');
    } else if (rest.startsWith('[') && rest.endsWith(']')) {
      value = rest.slice(1, -1).split(',').map(scalar).join(', ');
    } else {
      value = scalar(rest);
    }
    if (value.trim()) values[key[1]] = value;
  }
  return values;
}

export function academicMetadata(root, raw) {
  for (const el of root.querySelectorAll(':scope > .academic-meta')) el.remove();
  if (EMPTY_FRONT.test(String(raw ?? ''))) return;
  const values = frontMatter(raw);
  const present = TERMS.filter(([key]) => values[key]);
  if (!present.length) return;
  const list = document.createElement('dl');
  list.className = 'academic-meta';
  for (const [key, term] of present) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = values[key];
    list.append(dt, dd);
  }
  const h1 = root.querySelector(':scope > h1');
  if (h1) h1.after(list);
  else root.prepend(list);
}

// Top offsets of the notes, estimated without reading layout back: a note
// starts level with its highlight unless the note before it still runs there.
export function placeNotes(notes) {
  let last = -100;
  return notes.map(({ top, text }) => {
    const y = Math.max(last + NOTE_GAP_PX, top);
    last = y + Math.min(NOTE_MAX_LINES, Math.ceil(text.length / NOTE_CHARS_PER_LINE)) * NOTE_LINE_PX;
    return y;
  });
}

// A mark's top in the root, in the 64ths of a pixel that layout places boxes
// in: read through a transform (the text's entrance slides it in by
// fractions of a pixel) the engine's float mapping adds an error of its own,
// and a note measured then would stand apart from one measured at rest.
function topIn(mark, base) {
  return Math.round((mark.getBoundingClientRect().top - base) * 64) / 64;
}

// The notes last painted, in stored order, each with its span: one changed
// note then moves only the notes it pushes.
const painted = { box: null, notes: [] };

function setNoteSpan(note, y) {
  note.span ??= document.createElement('span');
  const { span } = note;
  if (span.textContent !== note.text) span.textContent = note.text;
  if (span.dataset.color !== note.color) span.dataset.color = note.color;
  if (span.style.top !== `${y}px`) span.style.top = `${y}px`;
}

export function paintAcademicNotes(root) {
  // The root's own children only: a selector would visit the whole page.
  for (const el of [...root.children]) if (el.classList.contains('academic-notes')) el.remove();
  Object.assign(painted, { box: null, notes: [] });
  if (app.reading !== 'academic' || root.id !== 'prose') return;
  const annotations = hook('activeAnnotations');
  if (!Array.isArray(annotations)) return;
  const base = root.getBoundingClientRect().top;
  const notes = [];
  const firstMarks = new Map();
  for (const el of root.querySelectorAll('mark.anno')) if (!firstMarks.has(el.dataset.anno)) firstMarks.set(el.dataset.anno, el);
  for (const anno of annotations) {
    const text = String(anno?.note ?? '');
    if (!text) continue;
    const mark = firstMarks.get(String(anno?.id));
    if (!mark) continue;
    notes.push({ id: String(anno.id), text, color: mark.dataset.color || 'yellow', top: topIn(mark, base) });
  }
  const box = document.createElement('div');
  box.className = 'academic-notes';
  box.setAttribute('aria-hidden', 'true');
  placeNotes(notes).forEach((y, i) => {
    setNoteSpan(notes[i], y);
    box.append(notes[i].span);
  });
  root.append(box);
  Object.assign(painted, { box, notes });
}

// One highlight's note added, changed or gone: only its span is made again,
// and the notes below it move if it pushes them; the others are not touched
// and no other highlight is measured.
export function paintAcademicNote(root, id) {
  const { box } = painted;
  if (app.reading !== 'academic' || root.id !== 'prose' || box?.parentNode !== root) {
    paintAcademicNotes(root);
    return;
  }
  const annotations = hook('activeAnnotations');
  if (!Array.isArray(annotations)) return;
  const key = String(id);
  const notes = painted.notes.filter((note) => note.id !== key);
  painted.notes.find((note) => note.id === key)?.span.remove();
  const at = annotations.findIndex((anno) => String(anno?.id) === key);
  const text = at < 0 ? '' : String(annotations[at].note ?? '');
  const mark = text ? root.querySelector(`mark.anno[data-anno="${CSS.escape(key)}"]`) : null;
  if (mark) {
    const rank = new Map(annotations.map((anno, i) => [String(anno?.id), i]));
    const note = { id: key, text, color: mark.dataset.color || 'yellow', top: topIn(mark, root.getBoundingClientRect().top) };
    const place = notes.findIndex((other) => (rank.get(other.id) ?? Infinity) > at);
    notes.splice(place < 0 ? notes.length : place, 0, note);
  }
  placeNotes(notes).forEach((y, i) => {
    const fresh = !notes[i].span;
    setNoteSpan(notes[i], y);
    if (fresh) box.append(notes[i].span);
  });
  painted.notes = notes;
}
