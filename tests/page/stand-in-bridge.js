// A stand-in for the shell's page bridge: records every call, answers from a
// table (a value, or {error: text} to reject), and can send events.
(() => {
  const listeners = new Map();
  const state = {
    label: 'main',
    answers: {},
    calls: [],
    maximized: false,
    configure(label, answers) { state.label = label; Object.assign(state.answers, answers); },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) handler({ event, payload });
    },
  };
  function call(command, args = {}) {
    state.calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
    const answer = state.answers[command];
    if (answer && typeof answer === 'object' && 'error' in answer) return Promise.reject(new Error(answer.error));
    return Promise.resolve(answer === undefined ? null : JSON.parse(JSON.stringify(answer)));
  }
  function listen(event, handler) {
    call('plugin:event|listen', { event });
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return Promise.resolve(() => listeners.get(event).delete(handler));
  }
  window.__standIn = state;
  window.__BRIDGE__ = {
    core: { invoke: call },
    event: { listen },
    app: { getVersion: () => call('plugin:app|version').then((v) => v ?? '1.2.2') },
    opener: {
      openUrl: (url) => call('plugin:opener|open_url', { url }),
      revealItemInDir: (path) => call('plugin:opener|reveal_item_in_dir', { paths: [path] }),
    },
    process: { relaunch: () => call('plugin:process|restart') },
    // Answers "" (an empty clipboard) unless a test gives the text.
    clipboard: { readText: () => call('clipboard.readText').then((text) => text ?? '') },
    window: {
      getCurrentWindow: () => ({
        label: state.label,
        minimize: () => call('plugin:window|minimize', { label: state.label }),
        toggleMaximize: () => { state.maximized = !state.maximized; return call('plugin:window|toggle_maximize', { label: state.label }); },
        close: () => call('plugin:window|close', { label: state.label }),
        isMaximized: () => call('plugin:window|is_maximized', { label: state.label }).then(() => state.maximized),
        startDragging: () => call('plugin:window|start_dragging', { label: state.label }),
        onResized: (handler) => listen('framework://resize', handler),
      }),
    },
  };
})();
