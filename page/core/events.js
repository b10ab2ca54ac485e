// The few things a lower area tells the areas above it. Each name below is
// one event, with its payload; a listener is added where the higher area
// starts, runs at once when the event is sent, in the order added.
const listeners = {
  tabsChanged: [], // none: the open documents, the active one, or a tab's name or state changed
  fileOpened: [], // { name, path, content }: a file read from disk was opened in this window
  docShown: [], // none: the active document is in the reader, placed where it was read
  cardAsked: [], // { range }: the reader asked for an image card of this range of the text
};

function listOf(name) {
  if (!Object.hasOwn(listeners, name)) throw new Error(`No event named ${name}`);
  return listeners[name];
}

export function on(name, fn) {
  listOf(name).push(fn);
}

export function emit(name, payload) {
  for (const fn of listOf(name)) fn(payload);
}
