// The update dialog. Loaded as a classic script before the page's modules.
// Until the update dialog is built the presentation is quiet: it shows nothing
// and never reports itself open.
(function () {
  function createQuorvaleUpdater() {
    return {
      start() {},
      refresh() {},
      dismiss() {},
      isOpen() { return false; },
    };
  }
  window.createQuorvaleUpdater = createQuorvaleUpdater;
})();
