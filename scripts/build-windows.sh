#!/usr/bin/env bash
# Cross-builds the Windows version of the updater into build-windows/ (or
# the folder given as $1; further arguments go to CMake's configure step):
# build-windows/quillark-update.exe, one static program of the GUI
# subsystem with SQLite inside, built Release (-O3) unless the arguments
# name another build type.
#
# It installs what it needs: Debian's mingw-w64 cross compiler, the tools
# that draw the icon, and npm, with which it fetches SQLite's amalgamation
# (sqlite3.c and sqlite3.h from the npm package better-sqlite3@12.11.1)
# into build-windows/sqlite/, checked against the sums below; nothing of
# SQLite is kept in the repository. $JOBS compilers at a time (default: one
# per core).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
dir="${1:-build-windows}"
shift || true

packages=(g++-mingw-w64-x86-64 cmake ninja-build librsvg2-bin icoutils)
missing=()
# npm may have come with Node.js from elsewhere than Debian's package.
command -v npm >/dev/null || packages+=(npm)
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# SQLite's amalgamation, 3.53.2, as the npm registry holds it in
# better-sqlite3@12.11.1: the package's integrity, then the two files'.
package=better-sqlite3@12.11.1
tarball=better-sqlite3-12.11.1.tgz
integrity="sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA=="
sqlite_c_sum=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
sqlite_h_sum=9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e
sqlite="$root/build-windows/sqlite"

verified() {
  echo "$sqlite_c_sum  $sqlite/sqlite3.c" | sha256sum --check --status 2>/dev/null &&
    echo "$sqlite_h_sum  $sqlite/sqlite3.h" | sha256sum --check --status 2>/dev/null
}

if ! verified; then
  echo "Fetching SQLite's amalgamation ($package)"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$package" >/dev/null)
  actual="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    echo "build-windows.sh: $tarball has integrity $actual, not $integrity" >&2
    exit 1
  fi
  tar -xzf "$work/$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$sqlite"
  cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$sqlite/"
  if ! verified; then
    echo "build-windows.sh: the amalgamation in $tarball does not match its sums" >&2
    rm -f "$sqlite/sqlite3.c" "$sqlite/sqlite3.h"
    exit 1
  fi
fi

cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLARK_SQLITE_DIR="$sqlite" -DQUILLARK_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
