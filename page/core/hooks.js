// Call points between areas that are built at different times. An area
// `provide`s an operation once at load; a caller runs it through `hook`, which
// does nothing (and answers undefined) while no area provides it yet.
const table = new Map();

export function provide(name, fn) {
  table.set(name, fn);
}

export function provided(name) {
  return table.has(name);
}

export function hook(name, ...args) {
  const fn = table.get(name);
  return fn ? fn(...args) : undefined;
}
