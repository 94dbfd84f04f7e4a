#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing (so a
# second call costs nothing):
#   scripts/install-deps.sh           building and running the updater and
#                                     its release tool
#   scripts/install-deps.sh --tests   that, and what the tests, the
#                                     sanitizer and fuzz runs and the
#                                     benchmark need
# and then fetches SQLite's amalgamation, which every build compiles in
# (scripts/fetch-sqlite.sh; the network is needed only the first time).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  # npm and openssl fetch and check SQLite's amalgamation; the sqlite3
  # shell serves the tests, the benchmark and the people who read a
  # collection.
  openssl sqlite3
  libcli11-dev nlohmann-json3-dev
  # The manual pages are made from the programs' --help at build time.
  help2man
  libgtk-3-dev librsvg2-common
)
test_packages=(
  libgtest-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  libx11-dev libxfixes-dev xvfb openbox xdotool imagemagick x11-apps
  time strace python3 procps
  # man and groff read the manual pages back in their test.
  man-db groff-base
  # The Windows version: the cross compiler, the icon's tools, Wine to run
  # it and pefile to read its resources.
  g++-mingw-w64-x86-64 librsvg2-bin icoutils wine64 python3-pefile
)
# A Node.js from elsewhere than Debian may have brought its own npm.
command -v npm >/dev/null || packages+=(npm)
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [--tests]" >&2
    exit 2
    ;;
esac

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"

bash "$(dirname "$0")/fetch-sqlite.sh"
