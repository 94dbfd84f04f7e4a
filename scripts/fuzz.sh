#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for a bounded time from its
# committed seed corpus. Fails on any crash, sanitizer report, leak, timeout
# or broken promise of the code under test; the input that caused it is
# kept in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh            about a minute per target
#   FUZZ_SECONDS=600 scripts/fuzz.sh
#   FUZZ_SECONDS=0 scripts/fuzz.sh     no fuzzing at all (libFuzzer would
#                                      take 0 as "for ever")
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "fuzz.sh: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
if ((10#$seconds == 0)); then
  echo "fuzz.sh: FUZZ_SECONDS=0: no fuzzing"
  exit 0
fi
bash scripts/install-deps.sh --tests

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLARK_FUZZ=ON -DQUILLARK_TESTS=OFF -DQUILLARK_GTK=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target reader_fuzzer loader_fuzzer schema_fuzzer

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
for target in reader loader schema; do
  # New inputs go into the scratch corpus (the first folder), so the
  # committed seeds stay as they are.
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "== fuzzing the $target for ${seconds}s"
  log="$build/$target-fuzz.log"
  if ! "$build/fuzz/${target}_fuzzer" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -detect_leaks=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/${target}-" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: the $target fuzzer failed; the input is in $build/artifacts/, the log in $log" >&2
    exit 1
  fi
  grep -E '^(Done|stat::(average_exec_per_sec|new_units_added|peak_rss_mb))' "$log"
done
echo "fuzz.sh: no crash, sanitizer report or leak"
