// The context-menu panel shared by the tab menu and the shelf's menus:
// placement inside the viewport, arrow keys, and what closes it.
import { keyName } from '../core/dom.js';

const EDGE = 8;

export function menuButtons(menu) {
  return [...menu.querySelectorAll('button')].filter((b) => !b.disabled && !b.hidden);
}

// Shows the panel at (x, y), kept EDGE pixels inside the viewport, and
// focuses its first usable button.
export function showMenuAt(menu, x, y) {
  menu.hidden = false;
  // Layout sizes: the pop-in animation scales the box while it plays.
  const left = Math.max(EDGE, Math.min(x, window.innerWidth - menu.offsetWidth - EDGE));
  const top = Math.max(EDGE, Math.min(y, window.innerHeight - menu.offsetHeight - EDGE));
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
  menuButtons(menu)[0]?.focus({ preventScroll: true });
}

// Wires the keys and the closing listeners once. `close` must do nothing
// while the menu is hidden.
export function bindMenuPanel(menu, close) {
  menu.addEventListener('contextmenu', (event) => event.preventDefault());
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const buttons = menuButtons(menu);
      if (!buttons.length) return;
      const at = buttons.indexOf(document.activeElement);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const next = at < 0 ? (step > 0 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
      buttons[next].focus({ preventScroll: true });
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (keyName(event) === 'Tab') {
      close();
    }
  });
  document.addEventListener('pointerdown', (event) => {
    if (!menu.hidden && !menu.contains(event.target)) close();
  }, true);
  window.addEventListener('blur', close);
  window.addEventListener('resize', close);
}
