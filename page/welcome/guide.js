// The four-slide guide shown once on a first run, and the welcome document.
import { $ } from '../core/dom.js';
import { AUX, app, isNative, storage, LS } from '../core/state.js';
import { on } from '../core/events.js';
import { t, applyI18n } from '../i18n/i18n.js';
import { showModal, hideModal, isModalOpen } from '../frame/modal.js';
import { applyLayout } from '../frame/theme.js';
import { docs, activeDoc } from '../docs/state.js';
import { upsertDoc, findDoc, activateDoc } from '../docs/docs.js';
import { tryThemeOn } from '../reading/tryon.js';
import { WELCOME_MD_ZH, WELCOME_MD_EN } from './welcome-doc.js';

export const GUIDE_STEPS = 4;
let guideStep = 0;

export function showGuideStep(step) {
  guideStep = Math.max(0, Math.min(GUIDE_STEPS - 1, step));
  const track = $('guideTrack');
  if (!track) return;
  track.style.transform = `translateX(${-100 * guideStep}%)`;
  [...track.querySelectorAll('.guide-slide')].forEach((slide, i) => { slide.inert = i !== guideStep; });
  [...($('guideDots')?.children || [])].forEach((dot, i) => dot.setAttribute('aria-selected', String(i === guideStep)));
  $('btnGuidePrev').hidden = guideStep === 0;
  const next = $('btnGuideNext');
  next.dataset.i18n = guideStep === GUIDE_STEPS - 1 ? 'guideStart' : 'guideNext';
  next.textContent = t(next.dataset.i18n);
}

export function openGuide() {
  const dots = $('guideDots');
  if (dots && !dots.children.length) {
    for (let i = 0; i < GUIDE_STEPS; i += 1) {
      const dot = document.createElement('button');
      dot.type = 'button';
      dot.className = 'guide-dot';
      dot.setAttribute('role', 'tab');
      dot.setAttribute('aria-label', String(i + 1));
      dot.addEventListener('click', () => showGuideStep(i));
      dots.append(dot);
    }
  }
  applyI18n();
  showGuideStep(0);
  showModal($('guideModal'));
  $('btnGuideNext')?.focus();
}

export function closeGuide() {
  hideModal($('guideModal'));
}

export function isGuideOpen() {
  return isModalOpen($('guideModal'));
}

export function hasOpenDocument() {
  return docs.size > 0;
}

export function welcomeOnFirstRun() {
  if (AUX || !isNative) return;
  if (storage.getItem(LS.welcomed)) return;
  storage.setItem(LS.welcomed, '1');
  if (!hasOpenDocument()) openGuide();
}

export function openWelcome() {
  const text = app.lang === 'zh' ? WELCOME_MD_ZH : WELCOME_MD_EN;
  const name = t('welcomeName');
  const id = upsertDoc(name, text, null, '');
  const entry = findDoc(id);
  if (entry) entry.isWelcome = true;
  activateDoc(id);
  applyLayout();
}

// A theme is tried on only in the welcome document, while it is shown.
export function tryReadingTheme(theme) {
  const entry = activeDoc();
  if (entry?.isWelcome) tryThemeOn(theme, entry.id);
}

export function bindGuide() {
  const modal = $('guideModal');
  if (!modal) return;
  $('btnDemo')?.addEventListener('click', openGuide);
  $('btnGuideX')?.addEventListener('click', closeGuide);
  modal.addEventListener('click', (event) => { if (event.target === modal) closeGuide(); });
  $('btnGuidePrev')?.addEventListener('click', () => showGuideStep(guideStep - 1));
  $('btnGuideNext')?.addEventListener('click', () => {
    if (guideStep >= GUIDE_STEPS - 1) closeGuide();
    else showGuideStep(guideStep + 1);
  });
  modal.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowRight' && guideStep < GUIDE_STEPS - 1) showGuideStep(guideStep + 1);
    else if (event.key === 'ArrowLeft' && guideStep > 0) showGuideStep(guideStep - 1);
  });
  $('btnGuideSample')?.addEventListener('click', () => { closeGuide(); openWelcome(); });
  for (const btn of modal.querySelectorAll('[data-try]')) {
    btn.addEventListener('click', () => {
      closeGuide();
      openWelcome();
      tryReadingTheme(btn.dataset.try);
    });
  }
}

on('tryOnAsked', ({ theme }) => tryReadingTheme(theme));
