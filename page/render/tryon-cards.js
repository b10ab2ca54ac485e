// The welcome document's try-on links, each made into a card of the reading
// theme it tries on; the link back to the default theme stays a link.
import { app } from '../core/state.js';
import { t } from '../i18n/i18n.js';

const LINK_PREFIX = '#quorvale-reading-';

// The name of each theme a card tries on (a message key).
export const TRY_NAME_KEYS = { academic: 'rtAcademic', terminal: 'rtTerminal', typewriter: 'rtTypewriter', grid: 'rtGrid' };

function card(anchor, theme) {
  anchor.classList.add('theme-try-card');
  anchor.dataset.theme = theme;
  anchor.setAttribute('aria-label', anchor.textContent.trim());
  const page = document.createElement('span');
  page.className = 'theme-try-page';
  page.setAttribute('aria-hidden', 'true');
  const aa = document.createElement('b');
  aa.textContent = 'Aa';
  page.append(aa, document.createElement('i'), document.createElement('i'), document.createElement('i'));
  const name = document.createElement('span');
  name.className = 'theme-try-name';
  name.textContent = t(TRY_NAME_KEYS[theme]);
  anchor.replaceChildren(page, name);
  anchor.classList.toggle('is-current', theme === app.reading);
}

export function buildThemeTryCards(root) {
  const anchors = [...root.querySelectorAll('a[href]')].filter((a) => a.getAttribute('href').startsWith(LINK_PREFIX));
  const paragraph = anchors[0]?.closest('p');
  if (!paragraph || anchors.some((a) => a.closest('p') !== paragraph)) return;
  const box = document.createElement('div');
  box.className = 'theme-try';
  const cards = document.createElement('div');
  cards.className = 'theme-try-cards';
  const resets = [];
  for (const anchor of anchors) {
    const theme = anchor.getAttribute('href').slice(LINK_PREFIX.length);
    if (theme === 'default') {
      anchor.classList.add('theme-try-reset');
      anchor.dataset.theme = 'default';
      resets.push(anchor);
    } else {
      card(anchor, theme);
      cards.append(anchor);
    }
  }
  box.append(cards, ...resets);
  paragraph.replaceWith(box);
}
