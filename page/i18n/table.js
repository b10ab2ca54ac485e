// The interface message table, assembled once from the per-language files.
export const LANGS = Object.freeze([
  ['zh', '简体中文'],
  ['en', 'English'],
  ['ja', '日本語'],
  ['ko', '한국어'],
  ['de', 'Deutsch'],
  ['fr', 'Français'],
  ['es', 'Español'],
]);

export const I18N = { zh: {}, en: {} };
