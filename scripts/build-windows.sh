#!/usr/bin/env bash
# Cross-builds the Windows version of the updater into build-windows/ (or
# the folder given as $1; further arguments go to CMake's configure step):
# build-windows/quillark-update.exe, one static program of the GUI
# subsystem with SQLite inside, built Release (-O3) unless the arguments
# name another build type.
#
# It installs what it needs: Debian's mingw-w64 cross compiler, the tools
# that draw the icon, and npm, with which scripts/fetch-sqlite.sh fetches
# SQLite's amalgamation into build-deps/sqlite/, as for the Linux builds.
# $JOBS compilers at a time (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
dir="${1:-build-windows}"
shift || true

packages=(g++-mingw-w64-x86-64 cmake ninja-build librsvg2-bin icoutils openssl)
# npm may have come with Node.js from elsewhere than Debian's package.
command -v npm >/dev/null || packages+=(npm)
bash scripts/install-packages.sh "${packages[@]}"

# SQLite's amalgamation, shared with the Linux builds (build-deps/sqlite/).
bash scripts/fetch-sqlite.sh

cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLARK_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
