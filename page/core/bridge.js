// Every call from the page to the shell goes through this module, so that a
// plain browser (no shell) and tests (a stand-in bridge) only swap the global.
//
// The shell injects `window.__BRIDGE__` into every window before the page runs:
//   core.invoke(command, args)            -> Promise (answer, or rejection with the error text)
//   event.listen(name, handler)           -> Promise<unlisten()>, handler({event, payload})
//   window.getCurrentWindow()             -> { label, minimize(), toggleMaximize(), close(),
//                                              isMaximized(), startDragging(), onResized(handler) }
//   app.getVersion()                      -> Promise<string>
//   opener.openUrl(url), opener.revealItemInDir(path), process.relaunch()
//   clipboard.readText()                  -> Promise<string> (the system clipboard's text, "" when none)

const bridge = () => globalThis.__BRIDGE__;

export const isNative = !!(bridge() && bridge().core && typeof bridge().core.invoke === 'function');
export const hasEvents = !!(isNative && bridge().event && typeof bridge().event.listen === 'function');
export const hasWindow = !!(isNative && bridge().window && typeof bridge().window.getCurrentWindow === 'function');
export const hasVersion = !!(isNative && bridge().app && typeof bridge().app.getVersion === 'function');
export const hasClipboard = !!(isNative && bridge().clipboard && typeof bridge().clipboard.readText === 'function');

export function invoke(command, args = {}) {
  if (!isNative) return Promise.reject(new Error('No shell'));
  return bridge().core.invoke(command, args);
}

export function listen(event, handler) {
  if (!hasEvents) return Promise.resolve(() => {});
  return bridge().event.listen(event, handler);
}

export function currentWindow() {
  return hasWindow ? bridge().window.getCurrentWindow() : null;
}

export function appVersion() {
  return hasVersion ? bridge().app.getVersion() : Promise.reject(new Error('No shell'));
}

export function readClipboardText() {
  return bridge().clipboard.readText();
}

export function openUrl(url) {
  return bridge().opener.openUrl(url);
}

export function revealItemInDir(path) {
  return bridge().opener.revealItemInDir(path);
}

export function relaunch() {
  return bridge().process.relaunch();
}

// The text of a failed call: the shell rejects with an Error carrying it, a
// stand-in may reject with the bare text.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
