// The few things a lower area tells the areas above it. Each name below is
// one event, with its payload; a listener is added where the higher area
// starts, runs at once when the event is sent, in the order added.
const listeners = {
  tabsChanged: [], // none: the open documents, the active one, or a tab's name or state changed
  fileOpened: [], // { name, path, content }: a file read from disk was opened in this window
  docShown: [], // none: the active document is in the reader, placed where it was read
  cardAsked: [], // { range }: the reader asked for an image card of this range of the text
  lookChanging: [], // none: the theme, tone or reading theme is about to change on the root
  lookApplied: [], // none: the theme, tone, reading theme, body font or size now stands on the root
  themeSwitched: [], // none: a choice switched light and dark or the reading theme, after it was applied
  readingChosen: [], // none: the reader chose a reading theme in the settings, before it is applied
  readingSwitched: [], // none: the reading theme changed, chosen or tried on, and stands on the root
  settingsMarked: [], // none: the settings dialog marked its choices again
  colorChosen: [], // { color }: the reader chose a highlight colour
  textReplacing: [], // none: the reader is about to show a new text in place of the last
  startShown: [], // none: the reader shows the start page, no text
  floatAsked: [], // { id, fresh }: the reader asked to read a document in a floating reader (fresh: a new one)
  docLeaving: [], // none: the reader is about to leave the document it shows, switched from or closed
  docClosed: [], // { id }: a document left the table, its tab closed
  floatFilesCame: [], // { file } or { dropped }: a floating reader's window got a picked file or dropped ones
  shelfOpened: [], // none: the shelf's drawer opened in a narrow window
  docRenamed: [], // { from, to }: a document was renamed; the key of its highlights before and after
  tryOnAsked: [], // { theme }: the reader followed a try-on link of the welcome document
  diagramsDrawn: [], // none: the diagrams a new text holds are drawn, or left as their source
  textMoved: [], // { cause: 'grew' | 'laidOut' | 'drawn' }: more text came, a reading theme laid it out, or a diagram was drawn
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
