#!/usr/bin/env bash
# Installs what the tests need, checks the formatting and the direction of
# includes, builds the suite twice with warnings as errors (plain, then under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it in both,
# cross-builds the Windows version and runs its suites and the real .exe
# under Wine, builds it once more as a Release build with warnings as
# errors, then fuzzes the data-file reader and the table loader for about a
# minute each.
# Every stage runs, whatever became of the one before; the last line sums up
# the whole run, and the exit status is 0 only when no stage failed.
#
#   scripts/test.sh              everything
#   scripts/test.sh --quick      the house checks, the plain build and its
#                                tests only
#   FUZZ_SECONDS=0 scripts/test.sh   everything but the fuzzing
#   JOBS=6 scripts/test.sh       at most 6 compilers and tests at a time
#                                (default: one per core)
set -uo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh --tests || exit 1
export JOBS="${JOBS:-$(nproc)}"

summary=()
failed=0

# Builds the suite into $2 (further arguments go to CMake) and runs it; adds
# "$1: N tests, F failed, S skipped" (or what went wrong) to the summary.
# The build script is scripts/build.sh unless $build_script names another.
suite() {
  local name="$1" dir="$2"
  shift 2
  echo "=== $name: building $dir"
  if ! bash "${build_script:-scripts/build.sh}" "$dir" -DQUILLARK_TESTS=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"; then
    summary+=("$name: BUILD FAILED")
    failed=1
    return
  fi
  echo "=== $name: running the tests"
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS") | tee "$log"
  local status=${PIPESTATUS[0]}
  local line total bad skipped
  line=$(grep -E 'tests? failed out of' "$log" | tail -n 1)
  total=${line##* out of }
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  skipped=$(grep -c -- '\*\*\*Skipped' "$log")
  if [[ -z "$line" ]]; then
    summary+=("$name: TESTS DID NOT RUN")
    failed=1
  else
    summary+=("$name: $total tests, $bad failed, $skipped skipped")
    [[ $status -eq 0 && $bad -eq 0 ]] || failed=1
  fi
}

if bash scripts/check-house.sh; then
  summary+=("house: in order")
else
  summary+=("house: FAILED")
  failed=1
fi

suite plain build

# The Windows version, cross-built with its suites, which run under Wine with
# the real .exe on Xvfb; its archive packed by the Linux-built quillark-dat.
# Wine's first start in the stage's prefix (build-windows/wineprefix) is
# done once, before the tests.
windows_stage() {
  if [[ ! -x /usr/lib/wine/wine64 && -z "$(command -v wine64 wine || true)" ]]; then
    if [[ "${CI:-}" == "true" ]]; then
      summary+=("windows: FAILED (CI=true and Wine is not installed)")
      failed=1
    else
      summary+=("windows: skipped (no Wine)")
    fi
    return
  fi
  if [[ ! -f build-windows/wineprefix/system.reg ]]; then
    echo "=== windows: preparing Wine in build-windows/wineprefix"
    mkdir -p build-windows
    bash scripts/wine-run.sh wineboot --init >/dev/null 2>&1 || true
  fi
  build_script=scripts/build-windows.sh suite windows build-windows \
    -DQUILLARK_HOST_DAT="$PWD/build/quillark-dat"
}

if [[ $quick -eq 1 ]]; then
  summary+=("windows: skipped (--quick)" "sanitizer: skipped (--quick)" "release: skipped (--quick)" "fuzz: skipped (--quick)")
else
  windows_stage

  ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    suite sanitizer build-sanitize -DQUILLARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

  # Warnings are errors in every build type: the optimiser of a Release
  # build sees code paths, and so warns of things, that the others do not.
  echo "=== release: building build-release"
  if bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DQUILLARK_TESTS=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON; then
    summary+=("release: built without a warning")
  else
    summary+=("release: BUILD FAILED")
    failed=1
  fi

  # Coverage-guided fuzzing of the reader, the table loader and the
  # engine's fast paths on generated schemas, bounded in time.
  seconds="${FUZZ_SECONDS:-60}"
  if [[ "$seconds" =~ ^0+$ ]]; then
    summary+=("fuzz: skipped (FUZZ_SECONDS=0)")
  elif bash scripts/fuzz.sh; then
    summary+=("fuzz: passed (${seconds} s a target)")
  else
    summary+=("fuzz: FAILED")
    failed=1
  fi
fi

line="test.sh: $([[ $failed -eq 0 ]] && echo passed || echo FAILED)"
for part in "${summary[@]}"; do line+="; $part"; done
echo "$line"
exit "$failed"
