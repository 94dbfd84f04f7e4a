#!/usr/bin/env bash
# Installs the Debian packages the updater, its tools and its tests need.
# Installs only what is missing, so a second call costs nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsqlite3-dev sqlite3
  libcli11-dev nlohmann-json3-dev
  libgtk-3-dev librsvg2-common libx11-dev libxfixes-dev
  libgtest-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xdotool imagemagick x11-apps
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
