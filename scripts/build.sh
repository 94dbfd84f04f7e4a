#!/usr/bin/env bash
# Builds the updater and its tools into build/ (or the folder given as $1;
# further arguments go to CMake's configure step), with $JOBS compilers at
# a time (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
