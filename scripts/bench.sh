#!/usr/bin/env bash
# Measures the release load and prints the figures as Markdown tables:
#   1. builds a Release build into build-bench/;
#   2. runs the loader's benchmark (datafiles/bench/loader_benchmark): the
#      data-file reader, the table loader and the plain-SQLite floor on
#      10,000 and 100,000 Card rows;
#   3. lays out Quillark folders with generated releases of 10,000, 100,000
#      and 1,000,000 Card rows and runs the real quillark-update three times
#      on each under /usr/bin/time -v: peak memory, and the time from start
#      to "Series Successfully Loaded!".
# Arguments, if any, are passed to the benchmark in place of its default
# ones (three interleaved repetitions), e.g. --benchmark_filter=Reader.
# Everything is written to build-bench/bench/; the large files go to a
# temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests

build=build-bench
out="$build/bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLARK_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target loader_benchmark quillark-bench-release quillark-update
mkdir -p "$out"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The machine may be shared: repetitions of the floor, the loader and the
# reader are interleaved at random, so that a burst of other work slows
# all of them alike, and the summary takes medians of every timed load.
bench_args=("$@")
if [[ ${#bench_args[@]} -eq 0 ]]; then
  bench_args=(--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
    --benchmark_display_aggregates_only=true)
fi
echo "=== Loader benchmark"
TMPDIR="$work" "$build/datafiles/bench/loader_benchmark" "${bench_args[@]}" | tee "$out/benchmark.txt"

# Whole runs, three of each size from the same laid-out folder. The console
# shell answers the question from standard input (an empty line is OK) and
# writes each box to standard output, which is read line by line here to
# time the success message.
card_sizes=(10000 100000 1000000)
repeats=3
runs="$out/runs.txt"
: >"$runs"
for cards in "${card_sizes[@]}"; do
  laid_out="$work/release-$cards"
  "$build/datafiles/bench/quillark-bench-release" "$laid_out" "$cards"
  cp "$build/quillark-update" "$laid_out/"
  file_bytes=$(stat -c %s "$laid_out/FDCard.dat")
  for ((run = 1; run <= repeats; run++)); do
    folder="$work/run"
    rm -rf "$folder"
    cp -r "$laid_out" "$folder"
    echo "=== Whole run $run of $repeats: $cards Card rows ($file_bytes bytes in FDCard.dat)"
    loaded_ns=""
    start_ns=$(date +%s%N)
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$folder/out.txt"
      if [[ -z "$loaded_ns" && "$line" == *"Series Successfully Loaded!"* ]]; then
        loaded_ns=$(date +%s%N)
      fi
    done < <(cd "$folder" && echo | env -u DISPLAY -u WAYLAND_DISPLAY \
      /usr/bin/time -v -o time.txt ./quillark-update || echo "exit status $?")
    end_ns=$(date +%s%N)
    if [[ -z "$loaded_ns" ]]; then
      echo "The run did not report success:" >&2
      cat "$folder/out.txt" >&2
      exit 1
    fi
    stored=$(sqlite3 "$folder/Quillark.mdb" "SELECT count(*) FROM Card WHERE Series = 'FD'")
    if [[ "$stored" != "$cards" ]]; then
      echo "The run stored $stored Fifth Dawn cards, not $cards" >&2
      exit 1
    fi
    peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$folder/time.txt")
    echo "cards=$cards file_bytes=$file_bytes peak_kib=$peak_kib loaded_ns=$((loaded_ns - start_ns)) total_ns=$((end_ns - start_ns))" |
      tee -a "$runs"
  done
  rm -rf "$folder" "$laid_out"
done

# The tables. Targets: the loader within 1.3 times the floor at 100,000
# rows on both paths; the reader at least 10 times faster than the loader;
# a whole run's peak memory under 32 MB (32,000,000 bytes) at 1,000,000 rows
# and flat in the file's size (the largest run's peak within 2 MiB of the
# smallest run's).
# Whole numbers with thousands separators, whatever the locale.
group='function group(n,   s) { s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }'
{
  cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
  echo "Machine: $(nproc) cores, ${cpu:-unknown CPU}; $(uname -sr); SQLite $(sqlite3 --version | cut -d' ' -f1)."
  echo
  echo "| Card rows | path | floor rows/s | loader rows/s | loader / floor | target |"
  echo "|---:|---|---:|---:|---:|---|"
  awk "$group"'
    /^result loader/ {
      path = $3; rows = $4; sub("rows:", "", rows)
      for (i = 5; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      target = "-"
      if (rows == 100000) target = (v["ratio"] <= 1.3) ? "≤ 1.30×: met" : "≤ 1.30×: MISSED"
      printf "| %s | %s | %s | %s | %.2f× | %s |\n", group(rows),
        (path == "empty" ? "empty table (adds)" : "every key exists (edits)"),
        group(v["floor_rows_per_s"]), group(v["loader_rows_per_s"]), v["ratio"], target
    }' "$out/benchmark.txt"
  echo
  echo "| Card rows | reader MB/s | reader rows/s | reader speed / loader speed | target |"
  echo "|---:|---:|---:|---:|---|"
  awk "$group"'
    /^result reader/ {
      rows = $3; sub("rows:", "", rows)
      for (i = 4; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      printf "| %s | %.0f | %s | %.1f× | ≥ 10×: %s |\n", group(rows), v["mb_per_s"],
        group(v["rows_per_s"]), v["faster"], (v["faster"] >= 10 ? "met" : "MISSED")
    }' "$out/benchmark.txt"
  echo
  echo "| Card rows | FDCard.dat MB | start to \"Series Successfully Loaded!\" (median) | Card rows/s | whole run (median) | peak memory (highest max RSS) |"
  echo "|---:|---:|---:|---:|---:|---:|"
  # Per size: the median of the times, the highest peak.
  awk "$group"'
    function median(list,   n, a, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      c = v["cards"]
      if (!(c in bytes)) order[++sizes] = c
      bytes[c] = v["file_bytes"]
      loaded[c] = loaded[c] " " v["loaded_ns"]
      total[c] = total[c] " " v["total_ns"]
      if (v["peak_kib"] > peak[c]) peak[c] = v["peak_kib"]
    }
    END {
      for (k = 1; k <= sizes; k++) {
        c = order[k]; l = median(loaded[c]) / 1e9
        printf "| %s | %.1f | %.2f s | %s | %.2f s | %.1f MB |\n", group(c), bytes[c] / 1e6, l,
          group(c / l), median(total[c]) / 1e9, peak[c] * 1024 / 1e6
      }
    }' "$runs"
  echo
  awk '{
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      if (NR == 1 || v["peak_kib"] < low) low = v["peak_kib"]
      if (NR == 1 || v["peak_kib"] > high) high = v["peak_kib"]
      if (v["cards"] == 1000000 && v["peak_kib"] > million) million = v["peak_kib"]
    } END {
      under = (million != "" && million * 1024 < 32000000)
      flat = (high - low <= 2048)
      printf "Peak memory at 1,000,000 rows: %.1f MB (target < 32 MB: %s); from the smallest to the largest run it moves by %.1f MB (flat within 2 MiB: %s).\n",
        million * 1024 / 1e6, (under ? "met" : "MISSED"), (high - low) * 1024 / 1e6, (flat ? "met" : "MISSED")
    }' "$runs"
  echo
  echo "Reproduce with: bash scripts/bench.sh"
} | tee "$out/results.md"
