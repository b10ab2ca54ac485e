// The stage where diagrams are drawn: a hidden frame, sandboxed to an origin
// of its own (scripts, but not the page's origin), that holds the library.
// The library lays a drawing out in the stage's document before it hands the
// markup back, so whatever a label smuggles past it lands in the stage: no
// element, storage or bridge of the page is within its reach. Sources go in
// and markup comes out by message only; an answer counts only when it comes
// from the stage's window in the expected shape, and is sanitised after.
//
// The stage runs under the page's own policy, which it inherits: no inline
// script or handler, no form, frame or load from elsewhere but images. It
// carries no policy of its own because WebKit then refuses the application's
// scripts in a frame of null origin, whatever sources the policy names.
const stageDocument = () => {
  const script = (path) => `<script src="${new URL(path, document.baseURI).href}"></script>`;
  return `<!doctype html><html><head><meta charset="utf-8">${script('vendor/mermaid.min.js')}`
    + `${script('render/stage-side.js')}</head><body style="margin:0"></body></html>`;
};

// How long a stage that has loaded may take to say it is ready: a stage
// whose script was refused never answers.
const READY_LIMIT_MS = 10000;

const isAnswer = (data) => data !== null && typeof data === 'object' && !Array.isArray(data)
  && typeof data.type === 'string';

// Resolves with the library's two calls, run in the stage, once it is ready.
export function openStage() {
  return new Promise((resolve, reject) => {
    const frame = document.createElement('iframe');
    frame.className = 'diagram-stage';
    frame.setAttribute('aria-hidden', 'true');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.tabIndex = -1;
    frame.inert = true;
    const waiting = new Map();
    let next = 0;
    let ready = false;
    const post = (message) => frame.contentWindow?.postMessage(message, '*');
    const lib = {
      initialize(options) { post({ type: 'initialize', options }); },
      render(id, source) {
        next += 1;
        const seq = next;
        return new Promise((settle) => {
          waiting.set(seq, settle);
          post({ type: 'render', seq, id, source });
        });
      },
    };
    window.addEventListener('message', (event) => {
      if (!event.source || event.source !== frame.contentWindow || !isAnswer(event.data)) return;
      const { type, ok, seq, svg } = event.data;
      if (type === 'ready' && !ready) {
        ready = true;
        if (ok === true) resolve(lib);
        else reject(new Error('mermaid missing'));
      } else if (type === 'drawn' && waiting.has(seq) && (svg === null || typeof svg === 'string')) {
        waiting.get(seq)({ svg });
        waiting.delete(seq);
      }
    });
    frame.addEventListener('load', () => {
      post({ type: 'hello' });
      setTimeout(() => { if (!ready) reject(new Error('stage did not start')); }, READY_LIMIT_MS);
    }, { once: true });
    frame.srcdoc = stageDocument();
    document.body.append(frame);
  });
}

// One drawing: the library's markup, or null when it cannot draw the text.
export async function stageRender(lib, id, source) {
  try {
    const { svg } = await lib.render(id, source);
    return typeof svg === 'string' ? svg : null;
  } catch {
    return null;
  }
}
