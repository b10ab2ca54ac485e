// Icon elements drawn from the glyph table.
import { ICONS } from './glyphs.js';

export { ICONS };

// The markup of one icon element. A name the table lacks draws nothing; the
// element holding the icon carries the tooltip and the accessible name.
export function icon(name) {
  const marks = Object.hasOwn(ICONS, name) ? ICONS[name] : '';
  return `<svg class="icon" viewBox="0 0 24 24" fill="none" aria-hidden="true">${marks}</svg>`;
}

// Puts the glyph in front of each labelled toolbar button (and a chevron
// after the label of menu buttons). Safe to call again: a button that
// already holds a glyph is left alone.
export function decorateToolbarIcons() {
  for (const el of document.querySelectorAll('[data-tb-icon]')) {
    if ([...el.children].some((child) => child.localName === 'svg')) continue;
    el.insertAdjacentHTML('afterbegin', icon(el.getAttribute('data-tb-icon')));
    if (el.hasAttribute('data-tb-chevron')) {
      el.insertAdjacentHTML('beforeend', icon('chevron'));
      el.lastElementChild.classList.add('chev');
    }
  }
}

