#!/usr/bin/env bash
# Sets up and builds when needed, then starts the reader on the given files
# (or on its welcome document).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
exec "$here/build/quorvale" "$@"
