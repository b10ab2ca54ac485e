#!/usr/bin/env bash
# Sets up and builds when needed, then runs every test: the shell's unit
# tests, the page in headless Chromium and, beside it, in WebKitGTK, then the
# program end to end. Ends with a summary of each layer and the names of the
# tests that failed, so that the end of the output tells why a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
declare -A verdict

# run LAYER COMMAND...: runs a layer, its output shown and kept for the summary.
run() {
  local layer=$1; shift
  echo "== $layer"
  if "$@" 2>&1 | tee "$logs/$layer.log"; then verdict[$layer]=passed; else verdict[$layer]=FAILED; status=1; fi
}

# The names of the failed tests in a layer's log.
failures() {
  grep -E '^not ok [0-9]+ - |^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)' "$1" \
    | grep -v '# TODO' | sed -E 's/^not ok [0-9]+ - /  /; s/^[[:space:]]*[0-9]+ - /  /' | sort -u || true
}


run unit ctest --test-dir build --output-on-failure -j"$(nproc)"

# The page in WebKitGTK runs beside the page in Chromium, into its own log
# (each test file starts an X display of its own). It is bounded in time so
# that a hang there cannot hold the run.
webkit_start=$SECONDS
( code=0
  timeout --kill-after=60 "${WEBKIT_LANE_LIMIT:-35m}" \
    env PAGE_ENGINE=webkit node --test --test-concurrency=4 tests/page/ >"$logs/webkit.log" 2>&1 || code=$?
  echo "$code" >"$logs/webkit.status" ) &
webkit=$!

run chromium node --test --test-concurrency=4 tests/page/

wait $webkit || true
webkit_code=$(cat "$logs/webkit.status")
# timeout ends the lane with 124 at its limit, or 137 when it had to kill.
case $webkit_code in
  124|137) webkit_end="exit $webkit_code: cut off at its limit of ${WEBKIT_LANE_LIMIT:-35m}" ;;
  *) webkit_end="exit $webkit_code" ;;
esac
echo "== webkit: the page in WebKitGTK, $webkit_end after $((SECONDS - webkit_start)) s"
cat "$logs/webkit.log"
if [ "$webkit_code" = 0 ]; then verdict[webkit]=passed; else verdict[webkit]=FAILED; status=1; fi

# The program end to end runs after both page lanes, which would otherwise
# crowd its real windows on a two-core machine.
if ls tests/e2e/*.test.js >/dev/null 2>&1; then
  run e2e xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test --test-concurrency=1 --test-timeout=600000 tests/e2e/
fi

echo
echo "== summary"
for layer in unit chromium webkit e2e; do
  [ -n "${verdict[$layer]:-}" ] || continue
  if [ "$layer" = webkit ]; then
    echo "webkit: ${verdict[$layer]} ($webkit_end; $(grep -E '^# (pass|fail|todo|skipped) ' "$logs/webkit.log" | tr '\n' ' '))"
  else
    echo "$layer: ${verdict[$layer]}"
  fi
  [ "${verdict[$layer]}" = passed ] || failures "$logs/$layer.log"
done
exit $status
