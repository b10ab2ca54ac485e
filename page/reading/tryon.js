// Trying a reading theme on inside the welcome document: the theme changes
// for a while, a banner says which one, and leaving puts the earlier theme
// back. Nothing of a try-on is stored.
import { $ } from '../core/dom.js';
import { app } from '../core/state.js';
import { hook, provide } from '../core/hooks.js';
import { emit } from '../core/events.js';
import { t, onLanguageApplied } from '../i18n/i18n.js';
import { applyTheme } from '../frame/theme.js';
import { syncSettings } from '../frame/settings.js';
import { drawDiagrams } from '../render/diagrams.js';

export const themeTry = { docId: null, original: 'default' };

const TRIABLE = new Set(['academic', 'terminal', 'typewriter', 'grid']);
const LINK_PREFIX = '#quorvale-reading-';
const NAME_KEYS = { academic: 'rtAcademic', terminal: 'rtTerminal', typewriter: 'rtTypewriter', grid: 'rtGrid' };

function reapply() {
  applyTheme();
  drawDiagrams();
  syncSettings();
}

export function tryReadingTheme(theme) {
  const entry = hook('activeDoc');
  if (!entry?.isWelcome || (theme !== 'default' && !TRIABLE.has(theme))) return;
  if (theme === 'default') {
    endThemeTryOn();
    return;
  }
  if (themeTry.docId === null) themeTry.original = app.reading;
  themeTry.docId = entry.id;
  app.reading = theme;
  reapply();
  emit('readingSwitched');
}

export function endThemeTryOn() {
  if (themeTry.docId === null) return;
  app.reading = themeTry.original;
  themeTry.docId = null;
  reapply();
}

export function updateThemeTryBanner() {
  const banner = $('themeTryBanner');
  if (!banner) return;
  const on = themeTry.docId !== null;
  banner.hidden = !on;
  banner.textContent = on ? t('themeTrying').replace('{theme}', t(NAME_KEYS[app.reading] ?? 'rtDefault')) : '';
  for (const card of document.querySelectorAll('.theme-try-card')) {
    card.classList.toggle('is-current', card.dataset.theme === app.reading);
  }
}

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
  name.textContent = t(NAME_KEYS[theme]);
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

provide('tryReadingTheme', tryReadingTheme);
provide('buildThemeTryCards', buildThemeTryCards);
onLanguageApplied(updateThemeTryBanner);
