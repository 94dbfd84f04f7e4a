#!/usr/bin/env bash
# Measures the release load and prints the figures as Markdown tables.
#
#   bash scripts/bench.sh [OPTIONS] [-- LOADER BENCHMARK ARGUMENTS]
#
# Parts, each printed as its own table:
#   google  the loader's Google Benchmark (bench/loader_benchmark):
#           the data-file reader, the table loader and the in-process SQLite
#           floor on 10,000 and 100,000 Card rows;
#   table   whole processes: the real quillark-update against the sqlite3
#           shell's floor (bench/floor.sql) on the same generated
#           release, at each size, adds (Card holds none of the release's
#           keys) and edits (Card holds every key), in sequential and random
#           key order; time from start to exit, peak memory (max RSS), and
#           the updater's time as a ratio to the floor's;
#   fixed   the fixed cost of a run: `--version` and a 100-row release against
#           the sqlite3 shell, and the syncs each makes (strace);
#   sweep   the page-cache sweep: updaters built with other `cache_size` and
#           `mmap_size` settings at the database's opening, against the same
#           floor.
#
# Options:
#   --quick           the table and the fixed cost only, one pair per cell
#   --parts LIST      the parts to run, comma-separated (default
#                     google,table,fixed)
#   --reps N          pairs per cell of the table and the sweep (default 3)
#   --sizes "N ..."   Card rows of the table (default "10000 100000 1000000")
#   --sweep-sizes "N ..."  Card rows of the sweep (default "100000 1000000")
#   --settings "KIB:MMAP ..."  the sweep's settings: the page cache in KiB
#                     and mmap_size in bytes (0: none)
#   --build DIR       the Release build folder (default build-bench)
#   --jobs N          build jobs (default 6)
#
# The machine may be shared with other work, so measurements are paired and
# interleaved: in every repetition each cell runs the floor and the updater
# one after the other (floor first in odd repetitions, updater first in even
# ones), the cells of a size take turns, and a ratio is the median of the
# pairs' ratios. Everything is written to DIR/figures/ (the tables to
# results.md); the large files go to a temporary folder removed at the end.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

parts="google,table,fixed"
reps=""
sizes="10000 100000 1000000"
sweep_sizes="100000 1000000"
settings="2000:0 4096:0 8192:0 12288:0 16384:0 2000:268435456 8192:268435456"
build=build-bench
jobs=6
bench_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) parts="table,fixed" reps="${reps:-1}" ;;
    --parts) parts="$2"; shift ;;
    --reps) reps="$2"; shift ;;
    --sizes) sizes="$2"; shift ;;
    --sweep-sizes) sweep_sizes="$2"; shift ;;
    --settings) settings="$2"; shift ;;
    --build) build="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --) shift; bench_args=("$@"); break ;;
    *) echo "bench.sh: unknown option $1 (see the head of the script)" >&2; exit 2 ;;
  esac
  shift
done
reps="${reps:-3}"
wants() { [[ ",$parts," == *",$1,"* ]]; }

bash scripts/install-deps.sh --tests
# strace counts the syncs of the fixed cost; only the benchmark needs it.
if wants fixed && ! command -v strace >/dev/null; then
  sudo=""
  [[ "$(id -u)" -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends strace
fi

out="$build/figures"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLARK_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target loader_benchmark quillark-bench-release quillark-update
mkdir -p "$out"
generate="$build/bench/quillark-bench-release"
floor_sql="$PWD/bench/floor.sql"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Whole numbers with thousands separators, and a median, for awk.
awk_lib='
  function group(n,   s) { s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function fields(   i, kv) { delete v; for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } }'

now_us() { echo "${EPOCHREALTIME/./}"; }

# Runs a command in folder $1 under /usr/bin/time, with an empty line on
# standard input (the updater's question is answered OK) and no display (the
# updater takes the console desktop). Sets `seconds` and `peak_kib`.
timed() {
  local folder="$1"
  shift
  local start end
  start=$(now_us)
  if ! (cd "$folder" && echo | env -u DISPLAY -u WAYLAND_DISPLAY \
    /usr/bin/time -f %M -o "$work/peak.txt" "$@" >"$work/out.txt" 2>&1); then
    echo "bench.sh: $* failed in $folder:" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  end=$(now_us)
  seconds=$(awk -v d=$((end - start)) 'BEGIN { printf "%.6f", d / 1e6 }')
  peak_kib=$(tail -n 1 "$work/peak.txt")
}

# Every FD record of Card, each value quoted with its type, for comparing
# what the floor and the updater stored.
card_digest() {
  sqlite3 "$1" "SELECT quote(Series), quote(Title), quote(EncNbr), quote(Color), quote(Rarity),
    quote(CardType), quote(CastingCost), quote(Strength), quote(Artist), quote(Price),
    quote(Foil), quote(CardText), quote(Quantity) FROM Card WHERE Series = 'FD' ORDER BY Title" |
    md5sum | cut -d' ' -f1
}

# Lays out, for `cards` rows and each key order, the adds folder, the edits
# folder and the rows as CSV under $work/lay.
lay_out() {
  local cards="$1" order
  rm -rf "$work/lay"
  mkdir -p "$work/lay"
  for order in sequential random; do
    "$generate" "$work/lay/adds-$order" "$cards" --order "$order" --csv "$work/lay/$order.csv"
    "$generate" "$work/lay/edits-$order" "$cards" --order "$order" --every-key-exists
  done
}

# A fresh copy of a laid-out folder at $work/run: the data files are hard
# links (the updater only reads and deletes them), the database a real copy,
# written to disk before the timed run so that its sync does not pay for the
# copy.
fresh_run() {
  rm -rf "$work/run"
  cp -al "$work/lay/$1" "$work/run"
  rm "$work/run/Quillark.mdb"
  cp "$work/lay/$1/Quillark.mdb" "$work/run/Quillark.mdb"
  sync "$work/run/Quillark.mdb"
}

run_floor() {  # cell order
  fresh_run "$1"
  ln -s "$work/lay/$2.csv" "$work/run/cards.csv"
  timed "$work/run" sqlite3 -bail Quillark.mdb ".read $floor_sql"
}

# The updater finds the database beside its own file, so each run gets a
# copy of the binary in its folder.
run_updater() {  # cell binary rows
  fresh_run "$1"
  cp "$2" "$work/run/quillark-update"
  timed "$work/run" ./quillark-update
  if ! grep -q "Series Successfully Loaded!" "$work/out.txt"; then
    echo "bench.sh: the updater did not report success in $1:" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  local stored
  stored=$(sqlite3 "$work/run/Quillark.mdb" "SELECT count(*) FROM Card WHERE Series = 'FD'")
  if [[ "$stored" != "$3" ]]; then
    echo "bench.sh: the updater stored $stored Fifth Dawn cards, not $3" >&2
    exit 1
  fi
}

machine_line() {
  local cpu
  cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
  echo "Machine: $(nproc) cores, ${cpu:-unknown CPU}; $(uname -sr); SQLite $(sqlite3 --version | cut -d' ' -f1); $(date -u '+%Y-%m-%d %H:%M UTC')."
}

results="$out/results.md"
{
  machine_line
  echo
} >"$results"

# ---------------------------------------------------------------- google
if wants google; then
  # Repetitions of the floor, the loader and the reader are interleaved at
  # random, and the summary takes medians of every timed load.
  if [[ ${#bench_args[@]} -eq 0 ]]; then
    bench_args=(--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
      --benchmark_display_aggregates_only=true)
  fi
  echo "=== Loader benchmark"
  TMPDIR="$work" "$build/bench/loader_benchmark" "${bench_args[@]}" | tee "$out/benchmark.txt"
  {
    echo "Table loader against the in-process floor (Google Benchmark):"
    echo
    echo "| Card rows | path | floor rows/s | loader rows/s | loader / floor | target |"
    echo "|---:|---|---:|---:|---:|---|"
    awk "$awk_lib"'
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
    awk "$awk_lib"'
      /^result reader/ {
        rows = $3; sub("rows:", "", rows)
        for (i = 4; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        printf "| %s | %.0f | %s | %.1f× | ≥ 10×: %s |\n", group(rows), v["mb_per_s"],
          group(v["rows_per_s"]), v["faster"], (v["faster"] >= 10 ? "met" : "MISSED")
      }' "$out/benchmark.txt"
    echo
  } >>"$results"
fi

# ----------------------------------------------------------------- table
if wants table; then
  runs="$out/runs.txt"
  : >"$runs"
  updater="$PWD/$build/quillark-update"
  for cards in $sizes; do
    echo "=== Whole runs: $cards Card rows"
    lay_out "$cards"
    # A run of 10,000 rows takes a tenth of a second, where a burst of other
    # work weighs most: those cells get five times the pairs.
    pairs=$((cards <= 10000 ? reps * 5 : reps))
    for ((rep = 1; rep <= pairs; rep++)); do
      for cell in adds-sequential edits-sequential adds-random edits-random; do
        order="${cell#*-}"
        for tool in $( ((rep % 2)) && echo floor updater || echo updater floor); do
          if [[ "$tool" == floor ]]; then
            run_floor "$cell" "$order"
          else
            run_updater "$cell" "$updater" "$cards"
          fi
          line="cards=$cards cell=$cell tool=$tool rep=$rep seconds=$seconds peak_kib=$peak_kib"
          # The first pair of each cell checks that both stored the same records.
          if [[ "$rep" == 1 ]]; then line="$line digest=$(card_digest "$work/run/Quillark.mdb")"; fi
          echo "$line" | tee -a "$runs"
        done
      done
    done
  done
  rm -rf "$work/lay" "$work/run"
  awk "$awk_lib"'{ fields(); if (v["digest"] == "") next; d[v["cards"] " " v["cell"], v["tool"]] = v["digest"] }
    END { for (k in d) { split(k, p, SUBSEP); if (d[p[1], "floor"] != d[p[1], "updater"]) { print "bench.sh: the floor and the updater stored different records: " p[1] > "/dev/stderr"; bad = 1 } }
          exit bad }' "$runs"
  {
    echo "Whole processes: quillark-update against the sqlite3 shell's floor, $reps pair(s) a cell ($((reps * 5)) at 10,000 rows):"
    echo
    echo "| Card rows | path | key order | floor | updater | updater / floor | target | floor peak | updater peak |"
    echo "|---:|---|---|---:|---:|---:|---|---:|---:|"
    awk "$awk_lib"'
      {
        fields(); k = v["cards"] " " v["cell"]
        if (!(k in seen)) { seen[k] = 1; order[++n] = k }
        t[k, v["tool"]] = t[k, v["tool"]] " " v["seconds"]
        s[k, v["tool"], v["rep"]] = v["seconds"]
        if (v["peak_kib"] > peak[k, v["tool"]]) peak[k, v["tool"]] = v["peak_kib"]
        reps[k] = v["rep"] > reps[k] ? v["rep"] : reps[k]
      }
      END {
        for (i = 1; i <= n; i++) {
          k = order[i]; split(k, p, " "); split(p[2], c, "-")
          ratios = ""
          for (r = 1; r <= reps[k]; r++) ratios = ratios " " s[k, "updater", r] / s[k, "floor", r]
          ratio = median(ratios); limit = (p[1] <= 10000) ? 1.15 : 1.0
          printf "| %s | %s | %s | %.3f s | %.3f s | %.2f× | ≤ %.2f×: %s | %.1f MB | %.1f MB |\n",
            group(p[1]), c[1], c[2], median(t[k, "floor"]), median(t[k, "updater"]), ratio, limit,
            (ratio <= limit ? "met" : "MISSED"), peak[k, "floor"] * 1024 / 1e6, peak[k, "updater"] * 1024 / 1e6
          if (peak[k, "updater"] > high) high = peak[k, "updater"]
          up[p[1], c[1], c[2]] = median(t[k, "updater"]); fl[p[1], c[1], c[2]] = median(t[k, "floor"])
          if (!(p[1] in size_seen)) { size_seen[p[1]] = 1; sizes[++m] = p[1] }
        }
        print ""
        print "Random key order against sequential (medians):"
        print ""
        print "| Card rows | path | updater random / sequential | floor random / sequential | target |"
        print "|---:|---|---:|---:|---|"
        for (i = 1; i <= m; i++) for (j = 1; j <= 2; j++) {
          path = (j == 1) ? "adds" : "edits"
          if (up[sizes[i], path, "sequential"] == "") continue
          ru = up[sizes[i], path, "random"] / up[sizes[i], path, "sequential"]
          rf = fl[sizes[i], path, "random"] / fl[sizes[i], path, "sequential"]
          target = (path == "adds") ? sprintf("≤ 1.30×: %s", ru <= 1.3 ? "met" : "MISSED") : "as close as memory allows"
          printf "| %s | %s | %.2f× | %.2f× | %s |\n", group(sizes[i]), path, ru, rf, target
        }
        print ""
        printf "Highest peak memory of the updater: %.1f MB (target < 32 MB: %s).\n", high * 1024 / 1e6,
          (high * 1024 < 32000000 ? "met" : "MISSED")
      }' "$runs"
    echo
  } >>"$results"
fi

# ----------------------------------------------------------------- fixed
if wants fixed; then
  echo "=== Fixed cost"
  fixed="$out/fixed.txt"
  : >"$fixed"
  updater="$PWD/$build/quillark-update"
  rm -rf "$work/lay"
  mkdir -p "$work/lay" "$work/empty"
  "$generate" "$work/lay/adds-sequential" 100 --csv "$work/lay/sequential.csv"
  for ((rep = 1; rep <= 10; rep++)); do
    timed "$work/empty" "$updater" --version
    echo "what=version tool=updater seconds=$seconds peak_kib=$peak_kib" >>"$fixed"
    timed "$work/empty" sqlite3 -version
    echo "what=version tool=floor seconds=$seconds peak_kib=$peak_kib" >>"$fixed"
    run_updater adds-sequential "$updater" 100
    echo "what=rows100 tool=updater seconds=$seconds peak_kib=$peak_kib" >>"$fixed"
    run_floor adds-sequential sequential
    echo "what=rows100 tool=floor seconds=$seconds peak_kib=$peak_kib" >>"$fixed"
  done
  # The syncs, and the wall time spent in them, of one 100-row run of each.
  syncs() {
    awk '$NF == "fsync" || $NF == "fdatasync" { calls += $4; secs += $2 }
      END { printf "syncs=%d sync_seconds=%.6f", calls, secs }' "$1"
  }
  fresh_run adds-sequential
  cp "$updater" "$work/run/quillark-update"
  (cd "$work/run" && echo | env -u DISPLAY -u WAYLAND_DISPLAY strace -f -c -w -o "$work/strace.txt" \
    -e trace=fdatasync,fsync ./quillark-update >/dev/null)
  echo "what=syncs tool=updater $(syncs "$work/strace.txt")" >>"$fixed"
  fresh_run adds-sequential
  ln -s "$work/lay/sequential.csv" "$work/run/cards.csv"
  (cd "$work/run" && strace -f -c -w -o "$work/strace.txt" -e trace=fdatasync,fsync \
    sqlite3 -bail Quillark.mdb ".read $floor_sql" >/dev/null)
  echo "what=syncs tool=floor $(syncs "$work/strace.txt")" >>"$fixed"
  libraries=$(ldd "$updater" | wc -l)
  rm -rf "$work/lay" "$work/run"
  {
    echo "Fixed cost (medians of 10 interleaved runs; syncs counted with strace -f -c -w):"
    echo
    echo "| what | floor (sqlite3 shell) | updater | updater − floor | updater / floor |"
    echo "|---|---:|---:|---:|---:|"
    awk "$awk_lib"'
      { fields(); if (v["what"] == "syncs") { n[v["tool"]] = v["syncs"]; w[v["tool"]] = v["sync_seconds"]; next }
        t[v["what"], v["tool"]] = t[v["what"], v["tool"]] " " v["seconds"]
        if (v["peak_kib"] > p[v["what"], v["tool"]]) p[v["what"], v["tool"]] = v["peak_kib"] }
      END {
        split("version rows100", what, " ")
        name["version"] = "`--version` (start-up and exit)"; name["rows100"] = "a 100-row release (adds)"
        for (i = 1; i <= 2; i++) {
          f = median(t[what[i], "floor"]); u = median(t[what[i], "updater"])
          printf "| %s | %.1f ms | %.1f ms | %.1f ms | %.2f× |\n", name[what[i]], f * 1e3, u * 1e3, (u - f) * 1e3, u / f
        }
        printf "| peak memory, 100-row release | %.1f MB | %.1f MB | | |\n", p["rows100", "floor"] * 1024 / 1e6, p["rows100", "updater"] * 1024 / 1e6
        printf "| fsync + fdatasync calls, 100-row release | %d | %d | | |\n", n["floor"], n["updater"]
        printf "| wall time in them | %.1f ms | %.1f ms | | |\n", w["floor"] * 1e3, w["updater"] * 1e3
      }' "$fixed"
    echo
    echo "quillark-update loads $libraries shared libraries (ldd); the sqlite3 shell $(ldd "$(command -v sqlite3)" | wc -l)."
    echo
  } >>"$results"
fi

# ----------------------------------------------------------------- sweep
if wants sweep; then
  echo "=== Page-cache sweep: building the variants"
  # Each variant is the updater built from a copy of this tree whose
  # database opening sets that page cache (and mmap_size) in place of its own.
  src="$build/sweep-src"
  mkdir -p "$src"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$src"
  opening=$(cd "$src" && grep -l 'PRAGMA cache_size = -[0-9]*"' database/*.cpp || true)
  if [[ $(wc -w <<<"$opening") != 1 ]] ||
    [[ $(grep -c 'PRAGMA cache_size = -[0-9]*"' "$src/$opening") != 1 ]]; then
    echo "bench.sh: the database opening has no single PRAGMA cache_size line to vary" >&2
    exit 1
  fi
  pristine="$build/sweep-opening.cpp"
  cp "$src/$opening" "$pristine"
  cmake -S "$src" -B "$build/sweep" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  for setting in $settings; do
    kib="${setting%%:*}" mmap="${setting#*:}"
    sed "s/PRAGMA cache_size = -[0-9]*\"/PRAGMA cache_size = -$kib; PRAGMA mmap_size = $mmap\"/" \
      "$pristine" >"$src/$opening"
    cmake --build "$build/sweep" -j "$jobs" --target quillark-update >/dev/null
    cp "$build/sweep/quillark-update" "$work/updater-$kib-$mmap"
  done
  cp "$pristine" "$src/$opening"
  sweep="$out/sweep.txt"
  : >"$sweep"
  for cards in $sweep_sizes; do
    echo "=== Page-cache sweep: $cards Card rows"
    lay_out "$cards"
    for ((rep = 1; rep <= reps; rep++)); do
      for cell in adds-sequential edits-sequential adds-random edits-random; do
        run_floor "$cell" "${cell#*-}"
        echo "cards=$cards cell=$cell setting=floor rep=$rep seconds=$seconds peak_kib=$peak_kib" | tee -a "$sweep"
        # The variants take turns at going first.
        list=($settings)
        for ((i = 0; i < ${#list[@]}; i++)); do
          setting="${list[$(((i + rep) % ${#list[@]}))]}"
          run_updater "$cell" "$work/updater-${setting/:/-}" "$cards"
          echo "cards=$cards cell=$cell setting=$setting rep=$rep seconds=$seconds peak_kib=$peak_kib" | tee -a "$sweep"
        done
      done
    done
  done
  rm -rf "$work/lay" "$work/run"
  {
    echo "Page-cache sweep: updater / floor (median of $reps pair(s)) and peak memory, by setting:"
    echo
    awk -v settings="$settings" "$awk_lib"'
      BEGIN { m = split(settings, set, " ") }
      {
        fields(); k = v["cards"] " " v["cell"]
        if (!(k in seen)) { seen[k] = 1; cells[++n] = k }
        s[k, v["setting"], v["rep"]] = v["seconds"]
        if (v["peak_kib"] > peak[k, v["setting"]]) peak[k, v["setting"]] = v["peak_kib"]
        if (v["peak_kib"] > high[v["setting"]]) high[v["setting"]] = v["peak_kib"]
        reps = v["rep"] > reps ? v["rep"] : reps
      }
      END {
        line = "| Card rows | path | key order |"; rule = "|---:|---|---|"
        for (j = 1; j <= m; j++) {
          split(set[j], c, ":")
          line = line sprintf(" cache %s KiB%s |", group(c[1]), c[2] > 0 ? sprintf(", mmap %d MiB", c[2] / 1048576) : "")
          rule = rule "---:|"
        }
        print line; print rule
        for (i = 1; i <= n; i++) {
          k = cells[i]; split(k, p, " "); split(p[2], c, "-")
          line = sprintf("| %s | %s | %s |", group(p[1]), c[1], c[2])
          for (j = 1; j <= m; j++) {
            ratios = ""
            for (r = 1; r <= reps; r++) if ((k, set[j], r) in s) ratios = ratios " " s[k, set[j], r] / s[k, "floor", r]
            line = line sprintf(" %.2f× (%.1f MB) |", median(ratios), peak[k, set[j]] * 1024 / 1e6)
          }
          print line
        }
        line = "| | | highest peak |"
        for (j = 1; j <= m; j++) line = line sprintf(" %.1f MB |", high[set[j]] * 1024 / 1e6)
        print line
        # Against SQLite default cache in the same repetition: the geometric
        # mean over the cells of each cell median ratio.
        base = "2000:0"
        line = "| | | time / default cache |"
        for (j = 1; j <= m; j++) {
          logs = 0; count = 0
          for (i = 1; i <= n; i++) {
            ratios = ""
            for (r = 1; r <= reps; r++) if (((cells[i], set[j], r) in s) && ((cells[i], base, r) in s)) ratios = ratios " " s[cells[i], set[j], r] / s[cells[i], base, r]
            if (ratios != "") { logs += log(median(ratios)); count++ }
          }
          line = line (count ? sprintf(" %.2f× |", exp(logs / count)) : " - |")
        }
        print line
      }' "$sweep"
    echo
  } >>"$results"
fi

echo "Reproduce with: bash scripts/bench.sh --parts $parts --reps $reps" >>"$results"
echo
cat "$results"
