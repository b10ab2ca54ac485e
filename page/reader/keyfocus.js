// Keys that scroll (End, Page Down, Space, the arrows) move the scroller that
// holds the focus. The page itself never scrolls, so with the focus on the
// body, or on a button that a click left it on, they move nothing: a document
// just shown therefore takes the focus for its reading column. A field the
// reader is typing in, and an open dialog or menu, keep it.
import { $, isTextField, hasFramed, afterFrame } from '../core/dom.js';
import { holdEnd } from './reader.js';

export function focusReader() {
  // The engine lays the page out to focus it: the page's first document
  // takes the focus after the frame that shows it.
  if (!hasFramed()) {
    afterFrame(focusReader);
    return;
  }
  const wrap = $('readerWrap');
  if (!wrap) return;
  const current = document.activeElement;
  if (current === wrap || isTextField(current) || current?.closest?.('.modal-backdrop.on, [role="menu"]')) return;
  // Focusable from script and by a click into the text, never by the Tab key.
  if (!wrap.hasAttribute('tabindex')) wrap.tabIndex = -1;
  wrap.focus({ preventScroll: true });
}

// Ctrl+Home and Ctrl+End are the engine's editing moves, which outside a
// field scroll nothing here: they take the reading column to its start and
// its end. End in a text still being made stays at its end as it grows.
function onKeydown(event) {
  if (event.altKey || event.shiftKey) return;
  if (event.key !== 'Home' && event.key !== 'End') return;
  const wrap = $('readerWrap');
  if (!wrap || isTextField(event.target) || document.querySelector('.modal-backdrop.on')) return;
  // End in a text being made jumps too: the engine's animated move would
  // end at the end made so far, below which the text goes on.
  const jump = event.ctrlKey || event.metaKey;
  const held = event.key === 'End' && (jump || wrap.contains(document.activeElement)) && holdEnd();
  if (!jump && !held) return;
  event.preventDefault();
  // A jump: this engine's animated scrolling of an element from script does
  // not always move it.
  wrap.scrollTop = event.key === 'Home' ? 0 : wrap.scrollHeight;
}

export function bindReaderKeys() {
  window.addEventListener('keydown', onKeydown);
}

