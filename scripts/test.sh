#!/usr/bin/env bash
# Sets up and builds when needed, then runs every test: the shell's unit
# tests, the page in headless Chromium, and the program end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

status=0
echo "== shell: unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
echo "== page: headless Chromium"
node --test --test-concurrency=4 tests/page/ || status=1
echo "== end to end: the real program under Xvfb"
if ls tests/e2e/*.test.js >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test --test-concurrency=1 --test-timeout=600000 tests/e2e/ || status=1
fi
exit $status
