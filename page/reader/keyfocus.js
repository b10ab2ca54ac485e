// Keys that scroll (End, Page Down, Space, the arrows) move the scroller that
// holds the focus. The page itself never scrolls, so with the focus on the
// body, or on a button that a click left it on, they move nothing: a document
// just shown therefore takes the focus for its reading column. A field the
// reader is typing in, and an open dialog or menu, keep it.
import { $ } from '../core/dom.js';
import { provide } from '../core/hooks.js';
import { isTextField } from '../frame/shortcuts.js';

export function focusReader() {
  const wrap = $('readerWrap');
  if (!wrap) return;
  const current = document.activeElement;
  if (current === wrap || isTextField(current) || current?.closest?.('.modal-backdrop.on, [role="menu"]')) return;
  // Focusable from script and by a click into the text, never by the Tab key.
  if (!wrap.hasAttribute('tabindex')) wrap.tabIndex = -1;
  wrap.focus({ preventScroll: true });
}

provide('focusReader', focusReader);
