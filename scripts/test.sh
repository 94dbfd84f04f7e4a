#!/usr/bin/env bash
# Installs what the tests need, builds the suite twice (plain, then under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it in both, then
# fuzzes the data-file reader and the table loader for about a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="$(nproc)"
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build-sanitize -DQUILLARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

# Coverage-guided fuzzing of the reader and the table loader, bounded in time.
unset ASAN_OPTIONS UBSAN_OPTIONS
bash scripts/fuzz.sh
