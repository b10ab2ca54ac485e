#!/usr/bin/env bash
# Installs what Quorvale needs on a Debian 12 machine (once), then builds it.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev libicu-dev
  libgtest-dev libqpdf-dev libharfbuzz-dev libssl-dev
  xvfb xauth dbus dbus-x11 dbus-user-session imagemagick poppler-utils webkit2gtk-driver chromium minisign xdotool openbox xclip x11-utils sqlite3 lintian desktop-file-utils
  fonts-noto-cjk fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then command -v "${p/nodejs/node}" >/dev/null && continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
