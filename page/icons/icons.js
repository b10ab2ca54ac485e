// Interface glyphs drawn inline as SVG line icons (24-unit grid).
export const ICONS = {};

export function icon(name) {
  return `<svg class="icon" viewBox="0 0 24 24" fill="none" aria-hidden="true">${ICONS[name] || ''}</svg>`;
}

export function decorateToolbarIcons() {
  for (const el of document.querySelectorAll('[data-tb-icon]')) {
    if ([...el.children].some((c) => c.localName === 'svg')) continue;
    el.insertAdjacentHTML('afterbegin', icon(el.dataset.tbIcon));
    if (el.hasAttribute('data-tb-chevron')) {
      el.insertAdjacentHTML('beforeend', icon('chevron'));
      el.lastElementChild.classList.add('chev');
    }
  }
}
