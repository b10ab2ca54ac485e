import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, callInPage } from './harness.mjs';
import { I18N, LANGS, SOURCES, UPDATE_KEYS } from '../../page/i18n/table.js';

// Every message key, by area, as the interface uses them.
const KEYS = `
winMinimize winMaximize winRestore winClose untitled renameHint open copyMain focus wideLabel exportPdf
fontSans fontSerif fontSwitch themeDark themeLight more outline tocShow tocHide scrollTop scrollBottom dropHint
close cancel retry
emptyTitle emptyBody keysOpen paste loadDemo recentTitle recentClear recentRemove recentMissing pastedReading
pasteFail openFail fileType storageFull renderFail longParagraph
tabClose tabCloseThis tabCloseOthers tabCloseRight tabCloseAll tabRename tabFloat tabFloatNew tabCopyPath tabReveal
pathCopied renamed renamedTab renameFail alreadyOpen resumed fileUpdated fileMissing
shelfTitle shelfAdd shelfNew shelfNewName shelfRename shelfRemoveFolder shelfMore shelfRemove shelfEmpty
shelfFolderEmpty shelfMoveHead shelfFold shelfUnfold shelfMoveOut shelfMoveNew shelfHave shelfFull
toMain pinOn pinOff floatDropHint stackFull stackMax stackAllFull stackCloseOne stackCloseOthers stackMoveTo
stackMoveNew stackOnlyOne floatView floatClose floatFull
alert_note alert_tip alert_important alert_warning alert_caution promptLabel keywordLabel clickToCopy copyBtn copied
copiedBlock copiedKeyword copyHtml copyHtmlHint copyMdHint copiedMd copiedPlain copiedHtml
readingTheme rtDefault rtAcademic rtTerminal rtTypewriter rtGrid rtScreenplay themeTrying
annoMenu annoColor annoHighlightSel annoNoteSel annoCaptureSel annoCaptureSection annoShowList annoEdits annoEditsHint
annoNotes annoClearAll annoClearConfirm annoCleared annoHighlight annoNoteBtn annoCapture annoTitle annoExport
annoExported annoEditsCopied annoEditsSkipped annoEditsNone annoEditsHead annoEditsText annoEditsNote annoEditsMoved
annoPlaceholder annoDelete annoDone annoOrphan annoTooLong annoNoText annoNeedSel annoNone annoCount annoLimitReached annoSaveFull
colorYellow colorGreen colorBlue colorPink colorPurple
captureTitle captureNote captureCopy captureSave captureCopied captureSaved captureFail captureWorking
bylineLabel bylineSave bylineNone bylineCustom bylinePlaceholder
pdfTitle pdfBody pdfSize pdfPhone pdfUseDoc pdfUseSlide pdfUseStory pdfMargin pdfMarginNormal pdfMarginCompact
pdfHeader pdfHeaderOn pdfHeaderOff pdfPreviewHint pdfNote pdfConfirm pdfWorking pdfSaved pdfFail pdfPagesView
pdfGridView pdfPageCount
settings settingsGeneral language themeLabel themeOptLight themeDarkOpt themeSystem toneLabel toneCool tonePaper
fontLabel fontOptSans fontOptSerif sizeLabel settingsNote about aboutTagline aboutBody aboutFeatures aboutLicense
welcomeName guideKicker guidePrev guideNext guideStart guideSample guideNoteSample guide1Title guide1Body guide2Title
guide2Body guide3Title guide3Body guide4Title guide4Body guideTry
updateCheck updateChecking updateLatest updateAvailable updateFailed updateAction updateLater updateInstalling
updateCheckingDetail updateReadyDetail updateLatestDetail updateFailedDetail updateInstallingDetail updateRetry
`.trim().split(/\s+/);
const SHELF_ONLY = ['shelfNew', 'shelfNewName', 'shelfRename', 'shelfRemoveFolder', 'shelfMore', 'shelfFolderEmpty',
  'shelfMoveHead', 'shelfFold', 'shelfUnfold', 'shelfMoveOut', 'shelfMoveNew'];
const FONT_SENTENCE = ' Tinos (Apache-2.0), Caveat / JetBrains Mono / Courier Prime (OFL-1.1).';
const placeholders = (text) => text.match(/\{\w+\}/g) ?? [];

test('each language holds exactly its keys, none empty, with the placeholders of English', () => {
  assert.equal(KEYS.length, 245);
  assert.equal(new Set(KEYS).size, 245);
  assert.deepEqual(LANGS.map(([code]) => code), ['zh', 'en', 'ja', 'ko', 'de', 'fr', 'es']);
  assert.deepEqual(LANGS.map(([, name]) => name), ['简体中文', 'English', '日本語', '한국어', 'Deutsch', 'Français', 'Español']);
  for (const [code] of LANGS) {
    const expected = code === 'zh' || code === 'en' ? KEYS : KEYS.filter((key) => !SHELF_ONLY.includes(key));
    assert.deepEqual(Object.keys(I18N[code]).sort(), [...expected].sort(), code);
    for (const [key, text] of Object.entries(I18N[code])) {
      assert.equal(typeof text, 'string', `${code}.${key}`);
      assert.ok(text.trim(), `${code}.${key} is empty`);
      const own = placeholders(text);
      assert.deepEqual([...own].sort(), placeholders(I18N.en[key]).sort(), `${code}.${key} placeholders`);
      assert.equal(new Set(own).size, own.length, `${code}.${key} repeats a placeholder`);
    }
    assert.ok(I18N[code].aboutLicense.endsWith(FONT_SENTENCE), `${code}.aboutLicense`);
  }
});

test('the parts of a language never set the same key twice, and the update lists map in order', () => {
  for (const [code, { base, additions, updateTexts }] of Object.entries(SOURCES)) {
    const seen = new Set();
    for (const part of [base, ...additions, Object.fromEntries(UPDATE_KEYS.flat().map((k) => [k, 1]))]) {
      for (const key of Object.keys(part)) {
        assert.ok(!seen.has(key), `${code}: ${key} set twice`);
        seen.add(key);
      }
    }
    assert.deepEqual(updateTexts.map((list) => list.length), [8, 6], code);
  }
  assert.equal(I18N.en.updateAvailable, 'Version {version} is available');
  assert.equal(I18N.en.updateInstalling, 'Updating…');
  assert.equal(I18N.en.updateCheckingDetail, 'Looking for available updates.');
  assert.equal(I18N.en.updateRetry, 'Try again');
  assert.equal(I18N.zh.updateFailedDetail, '请稍后重试，或关闭后继续阅读。');
  assert.equal(I18N.zh.updateAvailable, '发现新版本 {version}');
});

test('texts with meaningful blanks and marks keep them', () => {
  for (const key of ['fontSwitch', 'annoEditsText', 'annoEditsNote']) assert.match(I18N.en[key], /\S $/, key);
  assert.equal(I18N.en.fontSwitch + I18N.en.fontSerif, 'Switch to Serif');
  assert.ok(I18N.en.guide1Body.includes('tick "Always" to'));
  assert.ok(I18N.zh.aboutLicense.endsWith('CC BY 4.0）。' + FONT_SENTENCE));
  assert.equal(I18N.zh.themeTrying.replace('{theme}', I18N.zh.rtAcademic), '正在试穿学术主题');
  // The edit-request labels set a hanging indent, so they are exact, with ordinary spaces.
  const labels = { zh: '原文：批注：', en: 'Text: Note: ', ja: '原文：メモ：', ko: '원문: 메모: ', de: 'Text: Notiz: ', fr: 'Texte : Note : ', es: 'Texto: Nota: ' };
  for (const [code, both] of Object.entries(labels)) assert.equal(I18N[code].annoEditsText + I18N[code].annoEditsNote, both, code);
  // French: a no-break space before the high marks, never a plain one.
  for (const [key, text] of Object.entries(I18N.fr)) {
    if (key === 'annoEditsText' || key === 'annoEditsNote') continue;
    for (const match of text.matchAll(/(.)([:;!?»])/g)) {
      if (/\d/.test(match[1]) && match[2] === ':') continue; // 16:9
      assert.match(match[1], /[\u00a0\u202f]/, `fr.${key}: "${match[0]}"`);
    }
    for (const match of text.matchAll(/«(.)/g)) assert.equal(match[1], '\u202f', `fr.${key}`);
  }
});

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

// Runs fn(modules) in the page with the live i18n and state modules.
function inPage(page, fn, arg) {
  return callInPage(page, `async (arg) => {
    const i18n = await import('/i18n/i18n.js');
    const state = await import('/core/state.js');
    return (${fn.toString()})({ ...i18n, app: state.app }, arg);
  }`, arg);
}

test('t falls back to English, then to the key', async () => {
  const { page, errors } = await openPage(env, { storage: { 'quorvale.lang': 'ja' } });
  const seen = await inPage(page, ({ t, app }) => {
    const out = { ja: [t('open'), t('shelfNew'), t('noSuchKey'), t('constructor')] };
    app.lang = 'xx';
    out.unknown = [t('open'), t('toString')];
    app.lang = 'zh';
    out.zh = [t('open'), t('untitled')];
    app.lang = 'ja';
    return out;
  });
  assert.deepEqual(seen, {
    ja: ['開く', 'New folder', 'noSuchKey', 'constructor'],
    unknown: ['Open', 'toString'],
    zh: ['打开', '未命名'],
  });
  assert.deepEqual(errors, []);
});

test('the page starts in the stored language, or Chinese on a fresh profile', async () => {
  const cases = [
    [{}, 'zh-CN', 'Microsoft YaHei', '未命名', '打开 (Ctrl+O)'],
    [{ 'quorvale.lang': 'ja' }, 'ja', 'Yu Gothic UI', '無題', '開く (Ctrl+O)'],
    [{ 'quorvale.lang': 'ko' }, 'ko', 'Malgun Gothic', '제목 없음', '열기 (Ctrl+O)'],
    [{ 'quorvale.lang': 'en' }, 'en', 'Microsoft YaHei', 'Untitled', 'Open (Ctrl+O)'],
    [{ 'quorvale.lang': 'klingon' }, 'en', 'Microsoft YaHei', 'Untitled', 'Open (Ctrl+O)'],
  ];
  for (const [storage, lang, face, untitled, openTip] of cases) {
    const { page, errors } = await openPage(env, { storage });
    await page.waitForFunction(() => document.querySelector('[data-i18n="open"]')?.textContent);
    const seen = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      font: getComputedStyle(document.documentElement).getPropertyValue('--font-ui'),
      untitled: document.querySelector('[data-i18n="untitled"]')?.textContent,
      openTip: document.getElementById('btnOpen')?.title,
      pdfTip: document.getElementById('btnPdf')?.title,
      stored: localStorage.getItem('quorvale.lang'),
    }));
    assert.equal(seen.lang, lang, JSON.stringify(storage));
    assert.ok(seen.font.includes(face), `${lang}: ${seen.font}`);
    assert.equal(seen.untitled, untitled);
    assert.equal(seen.openTip, openTip);
    assert.match(seen.pdfTip, / \(Ctrl\+P\)$/);
    assert.equal(seen.stored, storage['quorvale.lang'] ?? null, 'the stored language is never rewritten');
    assert.deepEqual(errors, []);
  }
});

test('applyI18n relabels every marked element and then calls the language hooks', async () => {
  const { page, errors } = await openPage(env, { storage: { 'quorvale.lang': 'en' } });
  const seen = await inPage(page, ({ applyI18n, onLanguageApplied, app }) => {
    const box = document.createElement('div');
    box.innerHTML = `
      <p data-i18n="recentTitle"></p><p data-i18n="untitled" id="tName"></p>
      <button data-icon="settings" data-icon-label="settings" id="tIcon">old</button>
      <button data-icon="winRestore" id="tBare"></button>
      <span class="swatch" data-color="pink" id="tSwatch"></span>
      <span data-tip="tabClose" data-keys="Ctrl+W" id="tTip"></span><span data-tip="more" id="tTip2"></span>
      <div class="top-actions"><button data-tb-icon="copy" id="tTb"><span data-i18n="copyMain"></span></button>
        <button data-tb-icon="pdf" data-tip="exportPdf" data-keys="Ctrl+P" id="tTbTip"><span data-i18n="exportPdf"></span></button></div>
      <button data-tb-icon="focus" id="tOutside"><span data-i18n="focus"></span></button>
      <div class="prose"><p><code id="tInline">x</code></p><pre><code id="tBlock">y</code></pre></div>`;
    document.body.append(box);
    const calls = [];
    const first = () => calls.push(['first', app.lang, document.documentElement.lang]);
    onLanguageApplied(first);
    onLanguageApplied(first); // registering twice still runs once
    onLanguageApplied(() => { throw new Error('one area fails'); });
    onLanguageApplied(() => calls.push(['last', document.getElementById('tName').textContent]));
    const originalError = console.error;
    console.error = () => {};
    const snap = () => {
      const $ = (id) => document.getElementById(id);
      return {
        texts: [...box.querySelectorAll('p[data-i18n]')].map((el) => el.textContent),
        icon: [$('tIcon').title, $('tIcon').getAttribute('aria-label'), $('tIcon').querySelector('svg.icon') !== null, $('tIcon').textContent],
        bare: [$('tBare').querySelectorAll('svg').length, $('tBare').hasAttribute('title')],
        swatch: [$('tSwatch').title, $('tSwatch').getAttribute('aria-label')],
        tips: [$('tTip').title, $('tTip2').title],
        toolbar: [$('tTb').getAttribute('aria-label'), $('tTb').title, $('tTbTip').getAttribute('aria-label'), $('tTbTip').title,
          $('tOutside').hasAttribute('aria-label')],
        code: [$('tInline').title, $('tBlock').hasAttribute('title')],
      };
    };
    app.filename = '';
    app.lang = 'de';
    applyI18n();
    const german = snap();
    app.filename = 'notes.md';
    app.lang = 'fr';
    applyI18n();
    const french = snap();
    console.error = originalError;
    box.remove();
    return { german, french, calls };
  });
  assert.deepEqual(seen.german, {
    texts: ['Zuletzt geöffnet', 'Unbenannt'],
    icon: ['Einstellungen', 'Einstellungen', true, ''],
    bare: [1, false],
    swatch: ['Rosa', 'Rosa'],
    tips: ['Tab schließen (Ctrl+W)', 'Mehr'],
    toolbar: ['Kopieren', 'Kopieren', 'PDF exportieren', 'PDF exportieren (Ctrl+P)', false],
    code: ['Zum Kopieren klicken', false],
  });
  assert.deepEqual(seen.french.texts, ['Récents', 'notes.md']);
  assert.deepEqual(seen.french.swatch, ['Rose', 'Rose']);
  assert.deepEqual(seen.calls, [['first', 'de', 'de'], ['last', 'Unbenannt'], ['first', 'fr', 'fr'], ['last', 'notes.md']]);
  assert.deepEqual(errors, []);
});
