// The interface message table, assembled once when the page starts: each
// language's base texts, then the additions that came with later features.
// No addition sets a key another part already holds, so the order of
// assembly does not matter.
import * as zh from './messages/zh.js';
import * as en from './messages/en.js';
import * as ja from './messages/ja.js';
import * as ko from './messages/ko.js';
import * as de from './messages/de.js';
import * as fr from './messages/fr.js';
import * as es from './messages/es.js';

// Code and the language's own name, in the order the settings list them.
export const LANGS = Object.freeze([
  ['zh', '简体中文'],
  ['en', 'English'],
  ['ja', '日本語'],
  ['ko', '한국어'],
  ['de', 'Deutsch'],
  ['fr', 'Français'],
  ['es', 'Español'],
]);

// The update dialog keeps its texts as two ordered lists per language.
export const UPDATE_KEYS = Object.freeze([
  ['updateCheck', 'updateChecking', 'updateLatest', 'updateAvailable',
    'updateFailed', 'updateAction', 'updateLater', 'updateInstalling'],
  ['updateCheckingDetail', 'updateReadyDetail', 'updateLatestDetail',
    'updateFailedDetail', 'updateInstallingDetail', 'updateRetry'],
]);

// The reading fonts came later than the licence line; every language gets
// the same English sentence.
const FONT_LICENSES = ' Tinos (Apache-2.0), Caveat / JetBrains Mono / Courier Prime (OFL-1.1).';

export const SOURCES = { zh, en, ja, ko, de, fr, es };

export function assemble({ base, additions = [], updateTexts = [[], []] }) {
  const table = { ...base };
  for (const part of additions) Object.assign(table, part);
  UPDATE_KEYS.forEach((keys, list) => keys.forEach((key, i) => {
    if (updateTexts[list][i] !== undefined) table[key] = updateTexts[list][i];
  }));
  if (table.aboutLicense) table.aboutLicense += FONT_LICENSES;
  return Object.freeze(table);
}

export const I18N = Object.freeze(Object.fromEntries(
  Object.entries(SOURCES).map(([code, source]) => [code, assemble(source)]),
));
