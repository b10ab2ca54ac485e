// Shared by the render benchmarks.

// Runs in the page: `fill` puts the document in, answering what to await for
// the whole of it; frames are watched meanwhile for the longest gap, and for
// `settleMs` after it, which catches the work a render leaves for later
// tasks (measuring the reading decorations, colouring code).
export const MEASURE = `async (fill, source, settleMs = 600) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const start = performance.now();
  const rest = fill(source);
  await frame(); await frame();
  const first = performance.now() - start;
  let last = performance.now();
  let stall = 0;
  let watching = true;
  const watch = () => { const now = performance.now(); stall = Math.max(stall, now - last); last = now; if (watching) requestAnimationFrame(watch); };
  requestAnimationFrame(watch);
  await rest;
  await frame(); await frame();
  const whole = performance.now() - start;
  const settled = performance.now() + settleMs;
  while (performance.now() < settled) await frame();
  watching = false;
  return { first, whole, stall };
}`;
