// The drawing stage's own script. The stage is a sandboxed frame with an
// origin of its own: the page hands it a source by message and gets the
// drawing's markup back the same way. Nothing else crosses, so a label that
// slips script past the library finds no page, storage or bridge here.
(() => {
  const lib = window.mermaid;
  const answer = (message) => parent.postMessage(message, '*');

  // The style rules of `rules`, those inside groups (media that apply here) included.
  const styleRules = (rules, out = []) => {
    for (const rule of rules) {
      if (rule.selectorText !== undefined) out.push(rule);
      else if (rule.cssRules && (!rule.media || matchMedia(rule.media.mediaText).matches)) styleRules(rule.cssRules, out);
    }
    return out;
  };

  // The drawing's style sheet, written onto the elements it styles as their
  // resolved values: a style sheet joining the page has the engine restyle
  // the whole document, which takes seconds on a long one, once per drawing.
  const inlineStyles = (markup) => {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    document.body.append(holder);
    try {
      return inlined(holder);
    } finally {
      // Nothing stays on the stage: a later drawing reuses the ids.
      holder.remove();
    }
  };

  const inlined = (holder) => {
    const svg = holder.querySelector('svg');
    if (!svg) return holder.innerHTML;
    const styled = new Map();
    const sheets = [...svg.querySelectorAll('style')];
    for (const sheet of sheets) {
      for (const rule of styleRules(sheet.sheet?.cssRules ?? [])) {
        let els;
        try {
          els = [...svg.querySelectorAll(rule.selectorText)];
          if (svg.matches(rule.selectorText)) els.push(svg);
        } catch {
          continue;
        }
        for (const el of els) {
          const names = styled.get(el) ?? new Set();
          for (let i = 0; i < rule.style.length; i += 1) names.add(rule.style[i]);
          styled.set(el, names);
        }
      }
    }
    // Read every value before writing any, so that no write changes a later read.
    const values = [...styled].map(([el, names]) => {
      const computed = getComputedStyle(el);
      return [el, [...names].map((name) => [name, computed.getPropertyValue(name)])];
    });
    // A reference to the drawing's own parts stays one, not one to this stage.
    const own = new RegExp(`url\\((['"]?)${location.href.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}#`, 'g');
    for (const [el, pairs] of values) {
      for (const [name, value] of pairs) if (value) el.style.setProperty(name, value.replace(own, 'url($1#'));
    }
    for (const sheet of sheets) sheet.remove();
    return holder.innerHTML;
  };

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
      if (typeof drawn?.svg === 'string') svg = inlineStyles(drawn.svg);
    } catch {
      svg = null;
    } finally {
      // Whatever the library left behind goes, drawn or not.
      document.body.replaceChildren();
    }
    answer({ type: 'drawn', seq: data.seq, svg });
  });
})();
