// The update dialog and the About pane's update block. Loaded as a classic
// script before the page's modules; the page makes one presentation with
// `createQuorvaleUpdater` and keeps it. The shell does all checking,
// verifying and installing; this only asks it and shows the outcome.
(function () {
  'use strict';

  const CHECKED_AT = 'quorvale.updateCheckedAt';
  const DAY_MS = 86400000;

  function createQuorvaleUpdater({ $, t, storage, showModal, hideModal, native, auxiliary }) {
    const el = {
      section: $('updateSection'),
      check: $('btnCheckUpdate'),
      status: $('updateStatus'),
      modal: $('updateModal'),
      title: $('updateDialogTitle'),
      detail: $('updateDialogDetail'),
      later: $('btnLaterUpdate'),
      retry: $('btnRetryUpdate'),
      install: $('btnInstallUpdate'),
      close: $('btnUpdateX'),
    };
    const state = { enabled: false, checking: false, installing: false, version: '', message: '', open: false };
    let returnFocus = null;
    let bound = false;

    // Only the first "{version}" is filled in.
    const text = (key) => (key ? t(key).replace('{version}', () => state.version) : '');

    function setButton(button, { label, shown = true, disabled = false }) {
      if (!button) return;
      if (label !== undefined) button.textContent = label;
      button.hidden = !shown;
      button.disabled = disabled;
    }

    function refresh() {
      const { checking, installing, version, message } = state;
      const failed = message === 'updateFailed';
      if (el.section) el.section.hidden = !state.enabled;
      setButton(el.check, { label: t(checking ? 'updateChecking' : 'updateCheck'), disabled: checking || installing });
      el.check?.setAttribute('aria-busy', String(checking));
      setButton(el.install, {
        label: t(installing ? 'updateInstalling' : 'updateAction'),
        shown: !!version && !checking,
        disabled: installing,
      });
      setButton(el.later, { label: t(version && !installing ? 'updateLater' : 'close'), disabled: installing });
      setButton(el.close, { disabled: installing });
      setButton(el.retry, { label: t('updateRetry'), shown: !version && failed });
      if (el.status) {
        el.status.textContent = text(message);
        el.status.classList.toggle('update-error', failed);
      }
      if (el.title) el.title.textContent = text(installing ? 'updateInstalling' : message || 'updateCheck');
      if (el.detail) {
        let detail = 'updateLatestDetail';
        if (installing) detail = 'updateInstallingDetail';
        else if (checking) detail = 'updateCheckingDetail';
        else if (failed) detail = 'updateFailedDetail';
        else if (version) detail = 'updateReadyDetail';
        el.detail.textContent = t(detail);
      }
      if (el.modal) {
        el.modal.classList.toggle('update-error', failed);
        el.modal.setAttribute('aria-busy', String(checking || installing));
        const focused = document.activeElement;
        if (state.open && focused && focused.disabled && el.modal.contains(focused)) el.modal.focus();
      }
    }

    function open() {
      if (state.open || !el.modal) return;
      returnFocus = document.activeElement;
      state.open = true;
      el.modal.setAttribute('aria-hidden', 'false');
      showModal(el.modal);
      el.later?.focus();
    }

    function dismiss() {
      if (!state.open || state.installing) return;
      state.open = false;
      el.modal.setAttribute('aria-hidden', 'true');
      hideModal(el.modal);
      const target = returnFocus;
      returnFocus = null;
      if (target && target.isConnected && typeof target.focus === 'function') target.focus();
      // Opened unasked, the dialog took the focus from the body, which
      // cannot be focused: blurring is how it gets the focus back.
      const focused = document.activeElement;
      if (target && target.isConnected && focused && focused !== target && el.modal.contains(focused)) focused.blur();
    }

    function lastCheck() {
      const value = Number(storage.getItem(CHECKED_AT));
      return Number.isFinite(value) ? value : 0;
    }

    async function check(manual) {
      if (!state.enabled || state.checking || state.installing) return;
      const now = Date.now();
      const last = lastCheck();
      if (!manual && last > 0 && last <= now && now - last < DAY_MS) return;
      // A failed check counts for the day as well.
      storage.setItem(CHECKED_AT, String(now));
      state.checking = true;
      state.version = '';
      state.message = 'updateChecking';
      refresh();
      if (manual) open();
      try {
        const answer = await native('check_update');
        if (answer && answer.available === true && typeof answer.version === 'string' && answer.version) {
          state.version = answer.version;
          state.message = 'updateAvailable';
        } else {
          state.message = 'updateLatest';
        }
      } catch {
        state.message = 'updateFailed';
      } finally {
        state.checking = false;
        refresh();
      }
      // Unasked, the dialog opens only to offer an update.
      if (!manual && state.version) open();
    }

    async function install() {
      if (!state.version || state.installing) return;
      state.installing = true;
      state.message = 'updateInstalling';
      refresh();
      try {
        await native('install_update');
        await native('plugin:process|restart');
      } catch {
        state.message = 'updateFailed';
      } finally {
        state.installing = false;
        refresh();
      }
    }

    function onKey(event) {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        dismiss();
        return;
      }
      // WebKitGTK names Shift+Tab "Unidentified"; its code is still Tab.
      if (event.key !== 'Tab' && !(event.key === 'Unidentified' && event.code === 'Tab')) return;
      const candidates = [...el.modal.querySelectorAll('button')].filter((b) => !b.hidden && !b.disabled);
      if (!candidates.length) {
        event.preventDefault();
        el.modal.focus();
        return;
      }
      const first = candidates[0];
      const last = candidates[candidates.length - 1];
      const here = document.activeElement;
      if (event.shiftKey && (here === first || here === el.modal)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (here === last || here === el.modal)) {
        event.preventDefault();
        first.focus();
      }
    }

    function bind() {
      if (bound) return;
      bound = true;
      el.check?.addEventListener('click', () => check(true));
      el.retry?.addEventListener('click', () => check(true));
      el.install?.addEventListener('click', install);
      el.later?.addEventListener('click', dismiss);
      el.close?.addEventListener('click', dismiss);
      el.modal?.addEventListener('click', (event) => {
        if (event.target === el.modal) dismiss();
      });
      el.modal?.addEventListener('keydown', onKey);
    }

    async function start() {
      if (auxiliary || !native) return;
      try {
        const answer = await native('update_configuration');
        state.enabled = !!answer && answer.enabled === true;
        refresh();
        if (!state.enabled) return;
        bind();
        await check(false);
      } catch {
        // Start-up failures stay silent; the block stays hidden.
      }
    }

    return { start, refresh, dismiss, isOpen: () => state.open };
  }

  window.createQuorvaleUpdater = createQuorvaleUpdater;
})();
