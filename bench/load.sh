#!/usr/bin/env bash
# Loading and decoding 30 MiB documents against reading them with cat (the
# disk floor, warm cache for both), then the watcher's CPU time with 32 files.
#   bench/load.sh [BUILD_DIR]     WATCH_SECONDS=60 RUNS=7 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-7}
watch_seconds=${WATCH_SECONDS:-60}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target bench_load -j8 >/dev/null
bench=$build/bench/bench_load

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
size = 30 * 1024 * 1024
para = ("## Section\n\nPlain prose with *emphasis*, `code` and a [link](https://example.org). "
        "Unicode: é, ü, 中文段落, 😀.\n\n")
text = (para * (size // len(para.encode()) + 1))
utf8 = text.encode()[:size]
while True:  # end on a whole character
    try:
        utf8.decode(); break
    except UnicodeDecodeError:
        utf8 = utf8[:-1]
open(f"{work}/utf8.md", "wb").write(utf8)
utf16 = b"\xff\xfe" + text.encode("utf-16-le")
utf16 = utf16[: size - (size % 4)]
while True:
    try:
        utf16[2:].decode("utf-16-le"); break
    except UnicodeDecodeError:
        utf16 = utf16[:-2]
open(f"{work}/utf16.md", "wb").write(utf16)
PY

best_cat() {
    local best=999999 t
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N); cat "$1" >/dev/null; end=$(date +%s%N)
        t=$(( (end - start) / 1000 ))
        (( t < best )) && best=$t
    done
    printf '%d.%02d' $((best / 1000)) $((best % 1000 / 10))
}

echo "== loading ($runs runs each, warm cache)"
for f in utf8.md utf16.md; do
    path=$work/$f
    line=$("$bench" load "$runs" "$path")
    printf '%-9s %5d KiB  load_document_file: %s | cat: best %s ms\n' "$f" $(( $(stat -c %s "$path") / 1024 )) \
        "$(sed 's/^[^ ]* *//' <<<"$line")" "$(best_cat "$path")"
done

echo "== watcher ($watch_seconds s, 32 files, one poll a second)"
files=()
for i in $(seq 1 32); do printf '# %d\n' "$i" >"$work/watched-$i.md"; files+=("$work/watched-$i.md"); done
"$bench" watch "$watch_seconds" "${files[@]}"
