// The page bridge: runs first in the top frame, at document start, and
// defines `window.__BRIDGE__`. The shell appends the call with this window's
// settings: (init) where init = { label, key, facilities: [names], trace }.
// Every call travels as one JSON text to the shell's message handler, which
// answers the promise once; events come back through __BRIDGE_EMIT__. The
// handler is open to every frame of the view, so each message carries the
// key, which only this closure holds: the shell refuses any message without.
(function (init) {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__bridge;
  if (!handler) return;
  const postText = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const key = init.key;
  const post = (message) => postText(stringify({ ...message, key }));
  const freeze = Object.freeze;

  // Members that the shell sent as base64 bytes, listed under BLOB_KEYS,
  // become Uint8Arrays.
  const BLOB_KEYS = '\u0001blobs';
  function withBytes(value) {
    const keys = value && typeof value === 'object' ? value[BLOB_KEYS] : null;
    if (!Array.isArray(keys)) return value;
    delete value[BLOB_KEYS];
    for (const key of keys) {
      const text = atob(value[key]);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      value[key] = bytes;
    }
    return value;
  }

  // Every answer arrives as one string of JSON.
  const fromReply = (reply) => withBytes(parse(reply));

  // WebKit tears down the script context of page messages after 10 s without
  // one, and that teardown crashes the program after an export (it walks a
  // string table left holding a freed string). A message every few seconds
  // keeps the context for the life of the window, so it is never torn down.
  setInterval(() => { post({ alive: true }).catch(() => {}); }, 3000);

  function invoke(cmd, args) {
    let sent;
    try {
      sent = post({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
    return sent.then(fromReply);
  }

  // Listeners by event name; a listener is kept until its unlisten runs.
  const listeners = new Map();
  let nextId = 1;

  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    const unlisten = () => {
      const group = listeners.get(event);
      if (group && group.delete(id)) {
        invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
      }
    };
    return invoke('plugin:event|listen', { event, eventId: id }).then(
      () => unlisten,
      (error) => {
        listeners.get(event)?.delete(id);
        throw error;
      });
  }

  function emit(event, payload) {
    const group = listeners.get(event);
    if (!group) return;
    // Copy first: a handler may unlisten while the event is delivered.
    for (const handler of [...group.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }
  Object.defineProperty(window, '__BRIDGE_EMIT__', { value: emit });

  const label = init.label;
  const currentWindow = freeze({
    label,
    minimize: () => invoke('plugin:window|minimize', { label }),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label }),
    close: () => invoke('plugin:window|close', { label }),
    isMaximized: () => invoke('plugin:window|is_maximized', { label }),
    startDragging: () => invoke('plugin:window|start_dragging', { label }),
    onResized: (handler) => listen('framework://resize', handler),
  });

  const bridge = {
    core: freeze({ invoke }),
    event: freeze({ listen }),
    window: freeze({ getCurrentWindow: () => currentWindow }),
    app: freeze({
      getVersion: () => invoke('plugin:app|version'),
      getName: () => invoke('plugin:app|name'),
    }),
    // The engine will not let the page read text another program copied.
    clipboard: freeze({ readText: () => post({ clipboard: 'read_text' }).then(fromReply) }),
  };
  const has = (name) => init.facilities.includes(name);
  if (has('opener')) {
    bridge.opener = freeze({
      openUrl: (url) => invoke('plugin:opener|open_url', { url }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { paths: [path] }),
    });
  }
  if (has('process')) {
    bridge.process = freeze({ relaunch: () => invoke('plugin:process|restart') });
  }
  if (has('dialog')) {
    bridge.dialog = freeze({
      open: (options = {}) => invoke('plugin:dialog|open', { options }),
      save: (options = {}) => invoke('plugin:dialog|save', { options }),
    });
  }
  if (has('fs')) {
    bridge.fs = freeze({
      exists: (path) => invoke('plugin:fs|exists', { path }),
      readDir: (path) => invoke('plugin:fs|read_dir', { path }),
      readFile: (path) => invoke('plugin:fs|read_file', { path }).then((bytes) => new Uint8Array(bytes)),
      readTextFile: (path) => invoke('plugin:fs|read_text_file', { path }),
      mkdir: (path, options = {}) => invoke('plugin:fs|mkdir', { path, options }),
    });
  }
  if (has('updater')) bridge.updater = freeze({});
  Object.defineProperty(window, '__BRIDGE__', { value: freeze(bridge), enumerable: true });

  // Links to the web leave through the opener: a plain primary click on a
  // "_blank" link, or one made with Ctrl or Shift, that the page left alone.
  if (has('opener')) {
    window.addEventListener('click', (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
      if (!link) return;
      if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
      let url;
      try {
        url = new URL(link.href, document.baseURI);
      } catch {
        return;
      }
      if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
      event.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch((error) => console.error(error));
    });
  }

  if (init.trace) post({ ready: true }).catch(() => {});
})
