// The framework layer on its own, driven through a small program of its own
// (bridge, routing texts, permissions, scopes, windows, drags, hand-off).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));

// The checks wait for each event they expect; the run as a whole gets most
// of the suite's ten minutes a test, for a machine starved of time.
test('the framework backend passes its end-to-end checks', () => {
  const run = spawnSync('dbus-run-session', ['--', 'node', 'tests/e2e/fixture/check-framework.mjs',
    'build/tests/e2e/fixture/framework_demo'], { cwd: root, encoding: 'utf8', timeout: 540000 });
  assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
});
