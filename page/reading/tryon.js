// Trying a reading theme on inside the welcome document: the theme changes
// for a while, a banner says which one, and leaving puts the earlier theme
// back. Nothing of a try-on is stored.
import { $ } from '../core/dom.js';
import { app } from '../core/state.js';
import { emit } from '../core/events.js';
import { t, onLanguageApplied } from '../i18n/i18n.js';
import { applyTheme } from '../frame/theme.js';
import { syncSettings } from '../frame/settings.js';
import { drawDiagrams } from '../render/diagrams.js';
import { TRY_NAME_KEYS } from '../render/tryon-cards.js';

export const themeTry = { docId: null, original: 'default' };

const TRIABLE = new Set(['academic', 'terminal', 'typewriter', 'grid']);

function reapply() {
  applyTheme();
  drawDiagrams();
  syncSettings();
}

// `docId`: the welcome document, which the try-on lasts as long as.
export function tryThemeOn(theme, docId) {
  if (theme === 'default') {
    endThemeTryOn();
    return;
  }
  if (!TRIABLE.has(theme)) return;
  if (themeTry.docId === null) themeTry.original = app.reading;
  themeTry.docId = docId;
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
  banner.textContent = on ? t('themeTrying').replace('{theme}', t(TRY_NAME_KEYS[app.reading] ?? 'rtDefault')) : '';
  for (const card of document.querySelectorAll('.theme-try-card')) {
    card.classList.toggle('is-current', card.dataset.theme === app.reading);
  }
}

onLanguageApplied(updateThemeTryBanner);
