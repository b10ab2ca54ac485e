#!/usr/bin/env bash
# Sets up and builds when needed, then runs every test: the shell's unit
# tests, the page in headless Chromium, the program end to end, and, beside
# them, the page in WebKitGTK.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

status=0
echo "== shell: unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1

# The page in WebKitGTK runs beside the other layers, into its own log. It
# does not decide the run yet: tests that still fail there are being worked
# through (the harness lists those known so far). It is bounded in time so
# that a hang there cannot hold the run.
webkit_log=$(mktemp)
webkit_start=$SECONDS
( code=0
  timeout --kill-after=60 "${WEBKIT_LANE_LIMIT:-45m}" xvfb-run -a -s "-screen 0 2400x1600x24" \
    env PAGE_ENGINE=webkit node --test --test-concurrency=4 tests/page/ >"$webkit_log" 2>&1 || code=$?
  echo "$code" >"$webkit_log.status" ) &
webkit=$!

echo "== page: headless Chromium"
node --test --test-concurrency=4 tests/page/ || status=1
echo "== end to end: the real program under Xvfb"
if ls tests/e2e/*.test.js >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test --test-concurrency=1 --test-timeout=600000 tests/e2e/ || status=1
fi

wait $webkit || true
echo "== page: WebKitGTK (advisory), exit $(cat "$webkit_log.status") after $((SECONDS - webkit_start)) s"
cat "$webkit_log"
rm -f "$webkit_log" "$webkit_log.status"
exit $status
