// Call points into areas that sit above their caller. Every name is listed
// here by the area that provides it; an area `provide`s its operation once at
// load, and a caller runs it through `hook`.
// A name nobody provides does nothing (and answers undefined), except under
// the test harness, where calling it throws, so a provider that went away or
// a misspelt name cannot pass unseen.
//
// What is left, and why each is not an import or an event:
// - the render pipeline runs the reading themes' decoration between its own
//   steps, in a fixed order, and keeps what decorateStart answers for the
//   slices that follow; render sits below reading, and an event neither
//   answers nor orders its listeners by the chain's steps.
// - the same chain marks the highlights (applyAnnotations) once the blocks
//   are settled and before the reading decoration, which places margin notes
//   by the marks; the annotations sit above both.
// - reading/academic.js reads the shown highlights each time it paints their
//   notes: the list is read afresh from storage, which another window may
//   have written, so no copy kept below would stay true.
const NAMES = new Set([
  // reading/framework.js
  'clearBlockMarks', 'decorateListRun', 'decorateReading', 'decorateSlice', 'decorateStart',
  // annotations/index.js
  'activeAnnotations', 'applyAnnotations',
]);

const table = new Map();

function listed(name) {
  if (!NAMES.has(name)) throw new Error(`No call point is named ${name}`);
  return name;
}

export function provide(name, fn) {
  table.set(listed(name), fn);
}

export function provided(name) {
  return table.has(listed(name));
}

export function hook(name, ...args) {
  const fn = table.get(listed(name));
  if (fn) return fn(...args);
  if (globalThis.__QUORVALE_STRICT_HOOKS__ === true) throw new Error(`Nobody provides ${name}`);
  return undefined;
}
