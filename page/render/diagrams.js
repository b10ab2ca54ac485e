// Mermaid diagrams: the library is loaded on the first document that has one,
// and every draw pass takes the live theme's colours.
//
// Passes run one at a time, and a pass stops as soon as a newer one is asked
// for (a render or a theme change). Mermaid's configuration is global, so two
// passes interleaving would mix themes; and a slow pass finishing after a
// newer one would leave the previous theme's colours on screen.
import { emit, on } from '../core/events.js';
import { cleanDiagramSvg } from './diagram-svg.js';
import { openStage, stageRender } from './diagram-stage.js';

export const diagrams = { list: [], lib: null, pending: Promise.resolve(), frozen: false };

let generation = 0;
let queue = Promise.resolve();

// The library lives in the drawing stage, not in the page itself.
export function loadMermaid() {
  if (!diagrams.lib) {
    diagrams.lib = openStage();
    diagrams.lib.catch(() => {});
  }
  return diagrams.lib;
}

const COLOURS = {
  background: '--bg-reader',
  primaryColor: '--bg-muted',
  primaryTextColor: '--fg',
  primaryBorderColor: '--border-strong',
  lineColor: '--fg-muted',
  secondaryColor: '--bg-elevated',
  tertiaryColor: '--bg-elevated',
  edgeLabelBackground: '--bg-reader',
  clusterBkg: '--bg-muted',
  textColor: '--fg',
  noteBkgColor: '--accent-soft',
  noteTextColor: '--fg',
  actorBkg: '--bg-muted',
  actorBorder: '--border-strong',
  actorTextColor: '--fg',
  signalColor: '--fg-secondary',
  signalTextColor: '--fg',
};

export function mermaidTheme() {
  const rootEl = document.documentElement;
  const style = getComputedStyle(rootEl);
  const prop = (name) => style.getPropertyValue(name).trim();
  const reading = rootEl.dataset.reading || 'default';
  const dark = rootEl.dataset.theme === 'dark';
  const darkMode = reading === 'terminal' || (['default', 'grid', 'screenplay'].includes(reading) && dark);
  const themeVariables = { darkMode };
  for (const [name, property] of Object.entries(COLOURS)) {
    const value = prop(property);
    if (value) themeVariables[name] = value;
  }
  return {
    startOnLoad: false,
    securityLevel: 'strict',
    theme: 'base',
    fontFamily: prop('--font-body'),
    themeVariables,
  };
}

// Each drawing waits for idle time, so the first paint and scrolling never
// wait on the library.
const idle = () => new Promise((resolve) => {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 200 });
  else setTimeout(resolve, 16);
});

const drawId = () => `mm-${Math.random().toString(36).slice(2)}`;

// Past this length the library draws its own "text size exceeded" notice in
// place of the diagram; such a source is one it cannot read, so it stays code.
const LIBRARY_TEXT_CAP = 50000;

async function drawPass(mine) {
  const current = () => mine === generation && !diagrams.frozen;
  if (!current()) return;
  diagrams.list = diagrams.list.filter((entry) => entry.el.isConnected);
  if (!diagrams.list.length) return;
  let lib;
  try { lib = await loadMermaid(); } catch { return; }
  if (!current()) return;
  lib.initialize(mermaidTheme());
  for (const entry of [...diagrams.list]) {
    await idle();
    if (!current()) return;
    const markup = entry.source.length > LIBRARY_TEXT_CAP ? null : await stageRender(lib, drawId(), entry.source);
    // A newer pass redraws everything: drop what this one drew late.
    if (!current()) return;
    const drawing = markup ? cleanDiagramSvg(markup) : null;
    if (drawing?.firstChild) {
      entry.el.replaceChildren(drawing);
      entry.el.hidden = false;
      entry.pre.hidden = true;
    } else {
      entry.el.hidden = true;
      entry.el.replaceChildren();
      entry.pre.hidden = false;
    }
    emit('textMoved', { cause: 'drawn' });
  }
}

// The page as it stands goes to print: no pass changes it from here, and a
// diagram not drawn yet stays its source. A drawing landing while the sheets
// are printed would push the end of the text past the last counted sheet.
export function freezeDiagrams() {
  diagrams.frozen = true;
}

// Resolves once no pass is running or waiting.
export async function diagramsDrawn() {
  let seen;
  do { seen = queue; await seen; } while (seen !== queue);
}

export function drawDiagrams() {
  generation += 1;
  const mine = generation;
  queue = queue.then(() => drawPass(mine)).catch(() => {});
  return diagramsDrawn();
}

// Gives every diagram source in `root` its (hidden) figure and adds it to
// the list the next pass draws; a document made in slices adds each slice.
export function findDiagrams(root, { fresh = true } = {}) {
  if (fresh) diagrams.list = [];
  for (const code of root.querySelectorAll('pre > code.language-mermaid')) {
    const block = code.closest('.copy-block') || code.parentElement;
    const figure = document.createElement('figure');
    figure.className = 'diagram';
    figure.hidden = true;
    block.after(figure);
    diagrams.list.push({ el: figure, pre: block, source: code.textContent });
  }
}

// Draws the listed diagrams, then lets the reading decorations measure again.
export function drawFoundDiagrams() {
  diagrams.pending = drawDiagrams().then(() => emit('diagramsDrawn'));
  return diagrams.pending;
}

export function enhanceDiagrams(root) {
  findDiagrams(root);
  return drawFoundDiagrams();
}

on('themeSwitched', drawDiagrams);
