// The rest of a long text, after its first slice (beginParse), lexed and
// written in a worker while the page sanitises and joins the slices before:
// the page's own tasks are then shorter, and the two run side by side. The
// slices are the ones the page would make itself, in the same order.
//
// Should the worker fail (it cannot start, or a slice throws in it, say on a
// nesting too deep for its smaller stack), the page makes the rest itself,
// from where the worker's last slice ended.
import { longText } from './markdown.js';

const WORKER = new URL('./parse-worker.js', import.meta.url).href;

// `parse`: the page's own parse of the text. The slices are asked for with
// `ask(bytes)`, ahead of their turn, and taken with `next()` once `ready`
// (`whenReady(fn)` waits for that).
export function parseAhead(parse) {
  const arrived = [];
  const asked = [];
  let worker = null;
  let waiting = null;
  const wake = () => {
    const fn = waiting;
    waiting = null;
    fn?.();
  };
  const stop = () => {
    worker?.terminate();
    worker = null;
    wake();
  };
  try {
    worker = new Worker(WORKER, { type: 'module' });
    worker.onmessage = ({ data }) => {
      if (data.error !== undefined) stop();
      else {
        arrived.push(data);
        wake();
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stop();
    };
    worker.postMessage({ md: parse.md, welcome: parse.welcome, guess: parse.guess, skip: parse.sizes, longText: { ...longText } });
  } catch {
    worker = null;
  }
  return {
    get done() { return parse.done; },
    get ready() { return arrived.length > 0 || !worker; },
    ask(bytes) {
      asked.push(bytes);
      worker?.postMessage({ bytes });
    },
    whenReady(fn) {
      if (this.ready) fn();
      else waiting = fn;
    },
    next() {
      const bytes = asked.shift();
      const slice = arrived.length ? parse.take(arrived.shift(), bytes) : parse.next(bytes);
      if (parse.done) stop();
      return slice;
    },
    // Ends the worker; a caller waiting is called at once.
    close: stop,
  };
}
