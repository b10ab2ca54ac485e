// The stage where diagrams are drawn: a hidden frame of the page's own
// origin that holds the library. The library lays a drawing out in its own
// document before it hands the markup back, so whatever a label smuggles
// past it lands in the stage, never in the live page: the stage runs no
// script of its own (its policy allows only the page's files), cannot
// submit forms, open windows or steer the window, loads nothing from
// elsewhere, and holds no element of the page a label could take over.
const STAGE_POLICY = "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; font-src 'self' data:; "
  + "img-src data:; base-uri 'none'; form-action 'none'";

const STAGE_DOC = '<!doctype html><html><head><meta charset="utf-8">'
  + `<meta http-equiv="Content-Security-Policy" content="${STAGE_POLICY}">`
  + '</head><body style="margin:0"></body></html>';

const stage = { frame: null, win: null };

// Resolves with the stage's window once the library has loaded in it.
export function openStage(libraryPath) {
  return new Promise((resolve, reject) => {
    const frame = document.createElement('iframe');
    frame.className = 'diagram-stage';
    frame.setAttribute('aria-hidden', 'true');
    frame.setAttribute('sandbox', 'allow-same-origin allow-scripts');
    frame.tabIndex = -1;
    frame.inert = true;
    frame.srcdoc = STAGE_DOC;
    frame.addEventListener('load', () => {
      const win = frame.contentWindow;
      const doc = frame.contentDocument;
      if (!win || !doc) { reject(new Error('stage unavailable')); return; }
      const script = doc.createElement('script');
      script.src = new URL(libraryPath, document.baseURI).href;
      script.onload = () => {
        if (!win.mermaid) { reject(new Error('mermaid missing')); return; }
        stage.frame = frame;
        stage.win = win;
        resolve(win);
      };
      script.onerror = () => reject(new Error('mermaid failed to load'));
      doc.head.append(script);
    }, { once: true });
    document.body.append(frame);
  });
}

// Options handed into the stage as its own objects: the library checks
// plain objects by their prototype, which differs between frames.
export function stageValue(value) {
  return stage.win ? stage.win.JSON.parse(JSON.stringify(value)) : value;
}

// One drawing: the library's markup, or null when it cannot draw the text.
// Whatever the library left behind in the stage goes, drawn or not.
export async function stageRender(lib, id, source) {
  try {
    const { svg } = await lib.render(id, source);
    return typeof svg === 'string' ? svg : null;
  } catch {
    return null;
  } finally {
    stage.frame?.contentDocument?.body?.replaceChildren();
  }
}
