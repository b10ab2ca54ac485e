// The drawing stage's own script. The stage is a sandboxed frame with an
// origin of its own: the page hands it a source by message and gets the
// drawing's markup back the same way. Nothing else crosses, so a label that
// slips script past the library finds no page, storage or bridge here.
(() => {
  const lib = window.mermaid;
  const answer = (message) => parent.postMessage(message, '*');
  addEventListener('message', async (event) => {
    const data = event.source === parent ? event.data : null;
    if (!data || typeof data !== 'object') return;
    if (data.type === 'hello') answer({ type: 'ready', ok: !!lib });
    if (!lib) return;
    if (data.type === 'initialize') lib.initialize(data.options);
    if (data.type !== 'render') return;
    let svg = null;
    try {
      const drawn = await lib.render(data.id, data.source);
      if (typeof drawn?.svg === 'string') svg = drawn.svg;
    } catch {
      svg = null;
    } finally {
      // Whatever the library left behind goes, drawn or not.
      document.body.replaceChildren();
    }
    answer({ type: 'drawn', seq: data.seq, svg });
  });
})();
