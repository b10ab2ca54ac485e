#!/usr/bin/env bash
# Sets up and builds when needed, then runs every test: the shell's unit
# tests, the page in headless Chromium and in WebKitGTK (side by side), and
# the program end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

status=0
echo "== shell: unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
# Each page lane writes to its own log, shown whole when it ends.
logs=$(mktemp -d)
lane() {
  local name=$1; shift
  local start=$SECONDS
  if "$@" >"$logs/$name.log" 2>&1; then echo ok >"$logs/$name.status"; else echo failed >"$logs/$name.status"; fi
  echo "$((SECONDS - start))" >"$logs/$name.seconds"
}
echo "== page: headless Chromium and WebKitGTK, side by side"
lane chromium node --test --test-concurrency=4 tests/page/ &
chromium=$!
lane webkit xvfb-run -a -s "-screen 0 2400x1600x24" env PAGE_ENGINE=webkit node --test --test-concurrency=4 tests/page/ &
webkit=$!
wait $chromium $webkit
for name in chromium webkit; do
  echo "== page in $name: $(cat "$logs/$name.status") in $(cat "$logs/$name.seconds") s"
  cat "$logs/$name.log"
  [ "$(cat "$logs/$name.status")" = ok ] || status=1
done
rm -rf "$logs"
echo "== end to end: the real program under Xvfb"
if ls tests/e2e/*.test.js >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test --test-concurrency=1 --test-timeout=600000 tests/e2e/ || status=1
fi
exit $status
