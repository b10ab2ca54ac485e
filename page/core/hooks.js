// Call points into areas that sit above their caller, or that a test stands
// in for. Every name is listed here by the area that provides it; an area
// `provide`s its operation once at load, and a caller runs it through `hook`.
// A name nobody provides does nothing (and answers undefined), except under
// the test harness, where calling it throws, so a provider that went away or
// a misspelt name cannot pass unseen.
//
// What is left, and why it is not an import or an event yet:
// - the render pipeline asks the reading themes for its slice decoration
//   state (decorateStart answers a value) and decorates, marks and builds
//   cards in a fixed order between its own steps; render sits below reading.
// - reading/academic.js asks for the shown highlights.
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
