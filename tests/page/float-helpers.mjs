// A floating reader's page under the stand-in bridge, shared by the float tests.
import { openPage } from './harness.mjs';

export const DOC = {
  id: 'first', name: 'first.md', content: '# First\n\nOne.', lang: 'en', theme: 'light', reading: 'default',
  tone: 'cool', font: 'sans', size: 16, path: '/n/first.md',
};

// Opens the page in the floating role and waits until it asked to be shown.
//   document: fields laid over DOC; the rest goes to openPage
export async function openFloatPage(env, options = {}) {
  const opened = await openPage(env, {
    role: 'float', aux: { document: { ...DOC, ...(options.document || {}) } }, storage: { 'quorvale.lang': 'en' },
    ...options,
  });
  const ready = () => opened.page.evaluate(() => window.__standIn.calls.some((c) => c.command === 'float_ready'));
  if (options.pausedClock) {
    // The page asks to be shown after two frames: its time has to run on.
    while (!(await ready())) await opened.context.clock.runFor(50);
  } else {
    await opened.page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'float_ready'));
  }
  return opened;
}

export const file = (id, extra = {}) => ({ id, name: `${id}.md`, content: `# ${id}`, path: `/n/${id}.md`, ...extra });
