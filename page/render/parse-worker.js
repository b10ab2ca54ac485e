// Lexes and writes a long text's slices ahead of the page, in a thread of
// its own. The page sends the text, with the sizes of the slices it has
// already made itself, then asks for each further slice by its size; every
// answer is that slice's HTML, not yet sanitised. Nothing is answered once
// the text is done.
import { beginHtmlParse, longText } from './markdown.js';

let parse = null;

self.onmessage = ({ data }) => {
  try {
    if (typeof data.md === 'string') {
      Object.assign(longText, data.longText);
      parse = beginHtmlParse(data.md, { welcome: data.welcome, guess: data.guess });
      for (const bytes of data.skip) parse.next(bytes);
      return;
    }
    if (!parse || parse.done) return;
    self.postMessage(parse.next(data.bytes));
  } catch (error) {
    parse = null;
    self.postMessage({ error: String(error?.message ?? error) });
  }
};
