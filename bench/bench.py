#!/usr/bin/env python3
"""Measures the release load against SQLite's own floor; prints Markdown tables.

    python3 bench/bench.py [--quick] [--parts table,fixed,google,sweep] [--reps N]

Parts, each printed as its own table:
  table   whole processes: the real quillark-update against the sqlite3 shell's
          floor (an import into a temporary table and one INSERT ... ON CONFLICT
          DO UPDATE, in one transaction) on the same generated release, for the
          release's Card file, the every-kind one and the short-row one, adds
          and edits, sequential and random key order, at each size; time from
          start to exit, peak memory (the child's maximum resident set), the
          ratio to the floor and the target it is held to;
  fixed   the fixed cost: `--version` and a 100-row release against the shell,
          the syncs each makes (strace) and where the updater's time goes;
  alone   the release's Card file from 100,000 rows on: the whole updater
          against the floor's statement alone (its INSERT ... ON CONFLICT DO
          UPDATE and commit, timed by the shell after the import, with the
          updater's page cache) plus one reading of the data file;
  google  the loader's Google Benchmark (bench/loader_benchmark), in process;
  sweep   updaters built with other page caches (QUILLARK_PAGE_CACHE_KIB)
          against the same floor.

The machine may be shared, so every measurement is paired: in each repetition
each cell runs the floor and the updater one after the other (floor first in
odd repetitions, updater first in even ones), and a ratio is the median of the
pairs' ratios. Both run under GNU time, whose report gives each one's peak. The load average is recorded beside each pair. The tables go to
BUILD/figures/results.md; the large files to a temporary folder removed at the
end. Standard library only.
"""

import argparse
import hashlib
import os
import platform
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What each figure should reach; every table says met or MISSED against these.
TARGETS = {
    "whole": ("updater / floor, every cell from 10,000 rows on", 0.80),
    "fixed": ("updater / floor, a 100-row release", 1.00),
    "peak_mb": ("peak memory of the updater, MB", 32.0),
    "random_edits": ("random / sequential updater time, 1,000,000 edits", 2.00),
    "alone": ("updater / (the floor's statement alone + one reading of the file)", 1.20),
    "google_loader": ("loader / in-process floor at 100,000 rows", 1.30),
    "google_reader": ("reader speed / loader speed", 10.0),
}

KINDS = ("release", "every-kind", "short-rows")

# Cells held to a tighter bound than TARGETS["whole"]: (kinds, path, least
# rows) -> the bound. The short-row file's adds and edits, where SQLite's own
# work per row is small, and the release's file from 100,000 rows on.
CELL_TARGETS = {
    ("short-rows", "adds", 10000): 0.75,
    ("short-rows", "edits", 10000): 0.70,
    ("release", "adds", 100000): 0.65,
    ("release", "edits", 100000): 0.65,
}


def cell_target(kinds, rows, path):
    """The bound a whole-run cell is held to."""
    bounds = [bound for (k, p, least), bound in CELL_TARGETS.items()
              if k == kinds and p == path and rows >= least]
    return min(bounds + [TARGETS["whole"][1]])
CELLS = ("adds-sequential", "edits-sequential", "adds-random", "edits-random")


def met(value, target, higher_is_better=False):
    ok = value >= target if higher_is_better else value <= target
    return "met" if ok else "MISSED"


def grouped(n):
    return f"{n:,}"


def load_average():
    return os.getloadavg()[0]


def run(argv, cwd=None, stdin=b"", env=None, check=True):
    """Runs `argv` to its end; (seconds, peak KiB, output, exit status).

    The peak is the maximum resident set GNU time reports: a child of this
    process would inherit the interpreter's high-water mark across exec."""
    with tempfile.NamedTemporaryFile("r") as peak_file:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + list(argv),
                              cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env)
        seconds = time.perf_counter() - start
        text = peak_file.read().split()
    out = done.stdout.decode(errors="replace")
    if check and done.returncode != 0:
        sys.exit(f"bench.py: {' '.join(argv)} failed in {cwd}:\n{out}")
    return seconds, int(text[-1]) if text else 0, out, done.returncode


def console_env():
    """No display: the updater takes the console desktop."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.build = os.path.abspath(args.build)
        self.generator = os.path.join(self.build, "testing", "quillark-bench-release")
        self.updater = os.path.join(self.build, "quillark-update")
        self.env = console_env()

    # ------------------------------------------------------------ layout
    def lay_out(self, kinds, rows, order_list=("sequential", "random")):
        """Folders adds-ORDER and edits-ORDER, ORDER.csv and floor.sql under lay/."""
        lay = os.path.join(self.work, "lay")
        shutil.rmtree(lay, ignore_errors=True)
        os.makedirs(lay)
        for order in order_list:
            common = [str(rows), "--order", order, "--kinds", kinds]
            run([self.generator, os.path.join(lay, "adds-" + order)] + common +
                ["--csv", os.path.join(lay, order + ".csv"),
                 "--floor", os.path.join(lay, "floor.sql")])
            run([self.generator, os.path.join(lay, "edits-" + order)] + common +
                ["--every-key-exists"])
        return lay

    def fresh(self, lay, cell):
        """A fresh copy of a laid-out folder: data files linked, the database
        a real copy written to disk before the timed run."""
        target = os.path.join(self.work, "run")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(os.path.join(lay, cell), target, copy_function=os.link)
        database = os.path.join(target, "Quillark.mdb")
        os.unlink(database)
        shutil.copyfile(os.path.join(lay, cell, "Quillark.mdb"), database)
        with open(database, "rb+") as f:
            os.fsync(f.fileno())
        # Whatever the runs before this one left for the kernel to write
        # (a million-row run writes 230 MB) is written now, not while this
        # run is timed.
        os.sync()
        return target

    def run_floor(self, lay, cell, wrap=()):
        target = self.fresh(lay, cell)
        os.symlink(os.path.join(lay, cell.split("-")[1] + ".csv"), os.path.join(target, "cards.csv"))
        seconds, peak, _, _ = run(list(wrap) + ["sqlite3", "-bail", "Quillark.mdb",
                                                ".read " + os.path.join(lay, "floor.sql")],
                                  cwd=target)
        return seconds, peak, target

    def run_updater(self, lay, cell, rows, binary=None, wrap=()):
        target = self.fresh(lay, cell)
        shutil.copy(binary or self.updater, os.path.join(target, "quillark-update"))
        seconds, peak, out, _ = run(list(wrap) + ["./quillark-update"], cwd=target, stdin=b"\n",
                                    env=self.env)
        if "Series Successfully Loaded!" not in out:
            sys.exit(f"bench.py: the updater did not report success in {cell}:\n{out}")
        stored = self.query(target, "SELECT count(*) FROM Card WHERE Series = 'FD'")[0][0]
        if stored != rows:
            sys.exit(f"bench.py: the updater stored {stored} Fifth Dawn cards, not {rows}")
        return seconds, peak, target

    @staticmethod
    def query(folder, sql):
        with sqlite3.connect(os.path.join(folder, "Quillark.mdb")) as db:
            return db.execute(sql).fetchall()

    def digest(self, folder):
        """Every Fifth Dawn record of Card, each value quoted with its type."""
        names = [row[1] for row in self.query(folder, "PRAGMA table_info(Card)")]
        values = " || '|' || ".join(f"quote({n})" for n in names)
        rows = self.query(folder, f"SELECT {values} FROM Card WHERE Series = 'FD' ORDER BY Title")
        return hashlib.md5("\n".join(r[0] for r in rows).encode()).hexdigest()

    def pair(self, rep, floor, updater):
        """Runs both, floor first in odd repetitions; their (seconds, peak, folder)."""
        if rep % 2 == 1:
            f = floor()
            u = updater()
        else:
            u = updater()
            f = floor()
        return f, u

    # ------------------------------------------------------------ table
    def table(self):
        results = []
        checked = set()
        for rows in self.args.sizes:
            pairs = self.args.reps * 5 if rows <= 10000 else (
                self.args.reps if rows < 1000000 else self.args.million_reps)
            for kinds in KINDS:
                print(f"=== Whole runs: {kinds} Card file, {grouped(rows)} rows, {pairs} pair(s)",
                      flush=True)
                lay = self.lay_out(kinds, rows)
                for rep in range(1, pairs + 1):
                    for cell in CELLS:
                        load = load_average()
                        digests = {}

                        def floor():
                            s, p, folder = self.run_floor(lay, cell)
                            if (kinds, rows, cell) not in checked:
                                digests["floor"] = self.digest(folder)
                            return s, p

                        def updater():
                            s, p, folder = self.run_updater(lay, cell, rows)
                            if (kinds, rows, cell) not in checked:
                                digests["updater"] = self.digest(folder)
                            return s, p

                        (fs, fp), (us, up) = self.pair(rep, floor, updater)
                        if digests:
                            if digests["floor"] != digests["updater"]:
                                sys.exit(f"bench.py: the floor and the updater stored different "
                                         f"records: {kinds} {rows} {cell}")
                            checked.add((kinds, rows, cell))
                        results.append(dict(kinds=kinds, rows=rows, cell=cell, rep=rep, floor=fs,
                                            updater=us, floor_peak=fp, updater_peak=up,
                                            load=load))
                        print(f"  {cell:17} rep {rep}: floor {fs:.3f} s, updater {us:.3f} s "
                              f"({us / fs:.2f}x), peaks {fp / 1024:.1f}/{up / 1024:.1f} MiB, "
                              f"load {load:.1f}", flush=True)
        shutil.rmtree(os.path.join(self.work, "lay"), ignore_errors=True)
        return self.table_report(results)

    def table_report(self, results):
        lines = [f"Whole processes: quillark-update against the sqlite3 shell's floor "
                 f"(median of alternated pairs; load average {self.load_range(results)}):", "",
                 "| Card file | Card rows | path | key order | pairs | floor | updater "
                 "| updater / floor | target | floor peak | updater peak |",
                 "|---|---:|---|---|---:|---:|---:|---:|---|---:|---:|"]
        medians = {}
        high = 0
        for kinds in KINDS:
            for rows in self.args.sizes:
                for cell in CELLS:
                    mine = [r for r in results
                            if (r["kinds"], r["rows"], r["cell"]) == (kinds, rows, cell)]
                    if not mine:
                        continue
                    ratio = statistics.median(r["updater"] / r["floor"] for r in mine)
                    floor = statistics.median(r["floor"] for r in mine)
                    updater = statistics.median(r["updater"] for r in mine)
                    fpeak = max(r["floor_peak"] for r in mine) * 1024 / 1e6
                    upeak = max(r["updater_peak"] for r in mine) * 1024 / 1e6
                    high = max(high, upeak)
                    medians[kinds, rows, cell] = (floor, updater)
                    path, order = cell.split("-")
                    limit = cell_target(kinds, rows, path)
                    lines.append(f"| {kinds} | {grouped(rows)} | {path} | {order} | {len(mine)} "
                                 f"| {floor:.3f} s | {updater:.3f} s | {ratio:.2f}× "
                                 f"| ≤ {limit:.2f}×: {met(ratio, limit)} | {fpeak:.1f} MB "
                                 f"| {upeak:.1f} MB |")
        lines += ["", "Random key order against sequential (medians of time):", "",
                  "| Card file | Card rows | path | updater random / sequential "
                  "| floor random / sequential | target |", "|---|---:|---|---:|---:|---|"]
        for kinds in KINDS:
            for rows in self.args.sizes:
                for path in ("adds", "edits"):
                    seq = medians.get((kinds, rows, path + "-sequential"))
                    rnd = medians.get((kinds, rows, path + "-random"))
                    if not seq or not rnd:
                        continue
                    ratio = rnd[1] / seq[1]
                    target = "-"
                    if path == "edits" and rows >= 1000000:
                        target = f"≤ {TARGETS['random_edits'][1]:.2f}×: " + met(
                            ratio, TARGETS["random_edits"][1])
                    lines.append(f"| {kinds} | {grouped(rows)} | {path} | {ratio:.2f}× "
                                 f"| {rnd[0] / seq[0]:.2f}× | {target} |")
        peak_target = TARGETS["peak_mb"][1]
        lines += ["", f"Highest peak memory of the updater: {high:.1f} MB "
                      f"(target < {peak_target:.0f} MB: {met(high, peak_target)}).", ""]
        return lines

    @staticmethod
    def load_range(results):
        loads = [r["load"] for r in results]
        return f"{min(loads):.1f} to {max(loads):.1f}" if loads else "-"

    # ------------------------------------------------------------ alone
    def page_cache_kib(self):
        """The page cache the built updater's connection asks for."""
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("QUILLARK_PAGE_CACHE_KIB:"):
                    return int(line.split("=", 1)[1])
        sys.exit("bench.py: the build names no QUILLARK_PAGE_CACHE_KIB")

    def run_statement_alone(self, lay, cell):
        """The floor's script with the import untimed: the shell's own timer
        around the storing statement and its commit, with the updater's page
        cache, plus the time of reading the Card file once. Seconds."""
        target = self.fresh(lay, cell)
        os.symlink(os.path.join(lay, cell.split("-")[1] + ".csv"), os.path.join(target, "cards.csv"))
        with open(os.path.join(lay, "floor.sql")) as f:
            script = f.read()
        if "BEGIN;\n" not in script or "\nINSERT INTO Card" not in script:
            sys.exit("bench.py: the floor's script is not BEGIN ... INSERT INTO Card ... COMMIT")
        script = (f"PRAGMA cache_size = -{self.page_cache_kib()};\n" +
                  script.replace("BEGIN;\n", "", 1).replace(
                      "\nINSERT INTO Card", "\n.timer on\nBEGIN;\nINSERT INTO Card", 1))
        alone = os.path.join(target, "alone.sql")
        with open(alone, "w") as f:
            f.write(script)
        out = run(["sqlite3", "-bail", "Quillark.mdb", ".read alone.sql"], cwd=target)[2]
        timed = [float(line.split()[3]) for line in out.splitlines()
                 if line.startswith("Run Time: real")]
        if len(timed) != 3:  # BEGIN, INSERT, COMMIT
            sys.exit(f"bench.py: the shell timed {len(timed)} statements, not 3:\n{out}")
        start = time.perf_counter()
        with open(os.path.join(target, "FDCard.dat"), "rb") as f:
            while f.read(1 << 20):
                pass
        return sum(timed) + time.perf_counter() - start

    def alone(self):
        results = []
        sizes = [rows for rows in self.args.sizes if rows >= 100000]
        for rows in sizes:
            pairs = self.args.reps if rows < 1000000 else self.args.million_reps
            print(f"=== The statement alone: release Card file, {grouped(rows)} rows, "
                  f"{pairs} pair(s)", flush=True)
            lay = self.lay_out("release", rows)
            for rep in range(1, pairs + 1):
                for cell in CELLS:
                    load = load_average()
                    a, (u, _, _) = self.pair(rep, lambda: self.run_statement_alone(lay, cell),
                                             lambda: self.run_updater(lay, cell, rows))
                    results.append(dict(rows=rows, cell=cell, alone=a, updater=u, load=load))
                    print(f"  {cell:17} rep {rep}: statement alone + reading {a:.3f} s, "
                          f"updater {u:.3f} s ({u / a:.2f}x), load {load:.1f}", flush=True)
        shutil.rmtree(os.path.join(self.work, "lay"), ignore_errors=True)
        target = TARGETS["alone"][1]
        lines = [f"The release's Card file: the whole updater against the floor's statement "
                 f"alone with a {self.page_cache_kib():,} KiB page cache, plus one reading of "
                 f"the file (median of alternated pairs; load average "
                 f"{self.load_range(results)}):", "",
                 "| Card rows | path | key order | pairs | statement alone + reading | updater "
                 "| updater / that | target |", "|---:|---|---|---:|---:|---:|---:|---|"]
        for rows in sizes:
            for cell in CELLS:
                mine = [r for r in results if (r["rows"], r["cell"]) == (rows, cell)]
                if not mine:
                    continue
                ratio = statistics.median(r["updater"] / r["alone"] for r in mine)
                path, order = cell.split("-")
                lines.append(f"| {grouped(rows)} | {path} | {order} | {len(mine)} "
                             f"| {statistics.median(r['alone'] for r in mine):.3f} s "
                             f"| {statistics.median(r['updater'] for r in mine):.3f} s "
                             f"| {ratio:.2f}× | ≤ {target:.2f}×: {met(ratio, target)} |")
        return lines + [""]

    # ------------------------------------------------------------ fixed
    def fixed(self):
        print("=== Fixed cost", flush=True)
        lay = self.lay_out("release", 100, order_list=("sequential",))
        empty = os.path.join(self.work, "empty")
        os.makedirs(empty, exist_ok=True)
        results = []
        for rep in range(1, self.args.fixed_reps + 1):
            load = load_average()
            (vf, _), (vu, _) = self.pair(
                rep, lambda: run(["sqlite3", "-version"], cwd=empty)[:2],
                lambda: run([self.updater, "--version"], cwd=empty, env=self.env)[:2])
            (rf, rfp, _), (ru, rup, _) = self.pair(
                rep, lambda: self.run_floor(lay, "adds-sequential"),
                lambda: self.run_updater(lay, "adds-sequential", 100))
            results.append(dict(vf=vf, vu=vu, rf=rf, ru=ru, rfp=rfp, rup=rup, load=load))
        syncs = {}
        if shutil.which("strace"):
            trace = ("strace", "-f", "-c", "-w", "-o", os.path.join(self.work, "strace.txt"),
                     "-e", "trace=fsync,fdatasync")
            for tool in ("floor", "updater"):
                if tool == "floor":
                    self.run_floor(lay, "adds-sequential", wrap=trace)
                else:
                    self.run_updater(lay, "adds-sequential", 100, wrap=trace)
                calls = seconds = 0
                with open(os.path.join(self.work, "strace.txt")) as f:
                    for line in f:
                        fields = line.split()
                        if fields and fields[-1] in ("fsync", "fdatasync"):
                            seconds += float(fields[1])
                            calls += int(fields[3])
                syncs[tool] = (calls, seconds)
        libraries = len(run(["ldd", self.updater])[2].splitlines())
        shell_libraries = len(run(["ldd", shutil.which("sqlite3")])[2].splitlines())
        shutil.rmtree(lay, ignore_errors=True)

        def med(key):
            return statistics.median(r[key] for r in results)

        version_ratio = statistics.median(r["vu"] / r["vf"] for r in results)
        release_ratio = statistics.median(r["ru"] / r["rf"] for r in results)
        target = TARGETS["fixed"][1]
        lines = [f"Fixed cost ({len(results)} alternated pairs; load average "
                 f"{self.load_range(results)}):", "",
                 "| what | floor (sqlite3 shell) | updater | updater − floor "
                 "| updater / floor | target |", "|---|---:|---:|---:|---:|---|",
                 f"| `--version` (start-up and exit) | {med('vf') * 1e3:.1f} ms "
                 f"| {med('vu') * 1e3:.1f} ms | {(med('vu') - med('vf')) * 1e3:.1f} ms "
                 f"| {version_ratio:.2f}× | - |",
                 f"| a 100-row release (adds) | {med('rf') * 1e3:.1f} ms | {med('ru') * 1e3:.1f} ms "
                 f"| {(med('ru') - med('rf')) * 1e3:.1f} ms | {release_ratio:.2f}× "
                 f"| ≤ {target:.2f}×: {met(release_ratio, target)} |",
                 f"| peak memory, 100-row release | {max(r['rfp'] for r in results) * 1024 / 1e6:.1f}"
                 f" MB | {max(r['rup'] for r in results) * 1024 / 1e6:.1f} MB | | | |"]
        if syncs:
            lines += [f"| fsync + fdatasync calls, 100-row release | {syncs['floor'][0]} "
                      f"| {syncs['updater'][0]} | | | |",
                      f"| wall time in them (under strace) | {syncs['floor'][1] * 1e3:.1f} ms "
                      f"| {syncs['updater'][1] * 1e3:.1f} ms | | | |"]
        lines += ["", f"quillark-update loads {libraries} shared libraries (ldd); "
                      f"the sqlite3 shell {shell_libraries}.", ""]
        return lines

    # ------------------------------------------------------------ google
    def google(self):
        print("=== Loader benchmark", flush=True)
        binary = os.path.join(self.build, "bench", "loader_benchmark")
        argv = [binary, "--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true",
                "--benchmark_display_aggregates_only=true"]
        out = run(argv, env=dict(os.environ, TMPDIR=self.work))[2]
        print(out, flush=True)
        lines = ["Table loader against the in-process floor (Google Benchmark):", "",
                 "| Card rows | path | floor rows/s | loader rows/s | loader / floor | target |",
                 "|---:|---|---:|---:|---:|---|"]
        readers = []
        for line in out.splitlines():
            fields = line.split()
            if line.startswith("result loader"):
                rows = int(fields[3].split(":")[1])
                v = dict(f.split("=") for f in fields[4:])
                ratio = float(v["ratio"])
                target = "-"
                if rows == 100000:
                    target = f"≤ {TARGETS['google_loader'][1]:.2f}×: " + met(
                        ratio, TARGETS["google_loader"][1])
                path = "empty table (adds)" if fields[2] == "empty" else "every key exists (edits)"
                lines.append(f"| {grouped(rows)} | {path} | {grouped(int(v['floor_rows_per_s']))} "
                             f"| {grouped(int(v['loader_rows_per_s']))} | {ratio:.2f}× | {target} |")
            elif line.startswith("result reader"):
                readers.append((int(fields[2].split(":")[1]),
                                dict(f.split("=") for f in fields[3:])))
        lines += ["", "| Card rows | reader MB/s | reader rows/s | reader speed / loader speed "
                      "| target |", "|---:|---:|---:|---:|---|"]
        for rows, v in readers:
            faster = float(v["faster"])
            target = TARGETS["google_reader"][1]
            lines.append(f"| {grouped(rows)} | {float(v['mb_per_s']):.0f} "
                         f"| {grouped(int(v['rows_per_s']))} | {faster:.1f}× "
                         f"| ≥ {target:.0f}×: {met(faster, target, higher_is_better=True)} |")
        return lines + [""]

    # ------------------------------------------------------------ sweep
    def sweep(self):
        variants = {}
        for kib in self.args.caches:
            folder = os.path.join(self.build, f"sweep-{kib}")
            print(f"=== Page-cache sweep: building the {kib} KiB updater", flush=True)
            subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DQUILLARK_TESTS=OFF",
                            f"-DQUILLARK_PAGE_CACHE_KIB={kib}"], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", folder, "-j", str(self.args.jobs), "--target",
                            "quillark-update"], check=True, stdout=subprocess.DEVNULL)
            variants[kib] = os.path.join(folder, "quillark-update")
        results = []
        for rows in self.args.sweep_sizes:
            print(f"=== Page-cache sweep: {grouped(rows)} rows", flush=True)
            lay = self.lay_out("release", rows)
            for rep in range(1, self.args.reps + 1):
                for cell in CELLS:
                    floor = self.run_floor(lay, cell)[0]
                    order = list(self.args.caches)
                    order = order[rep % len(order):] + order[:rep % len(order)]
                    for kib in order:
                        s, p, _ = self.run_updater(lay, cell, rows, binary=variants[kib])
                        results.append(dict(rows=rows, cell=cell, kib=kib, ratio=s / floor, peak=p))
                        print(f"  {cell:17} {kib:>6} KiB: {s / floor:.2f}x, {p / 1024:.1f} MiB",
                              flush=True)
        header = "| Card rows | path | key order |" + "".join(
            f" cache {grouped(k)} KiB |" for k in self.args.caches)
        lines = ["Page-cache sweep: updater / floor (median of pairs) and peak memory:", "",
                 header, "|---:|---|---|" + "---:|" * len(self.args.caches)]
        for rows in self.args.sweep_sizes:
            for cell in CELLS:
                path, order = cell.split("-")
                line = f"| {grouped(rows)} | {path} | {order} |"
                for kib in self.args.caches:
                    mine = [r for r in results if (r["rows"], r["cell"], r["kib"]) == (rows, cell, kib)]
                    line += (f" {statistics.median(r['ratio'] for r in mine):.2f}× "
                             f"({max(r['peak'] for r in mine) * 1024 / 1e6:.1f} MB) |")
                lines.append(line)
        return lines + [""]


def machine_line():
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    # The updater compiles its own SQLite in; the floor is the system's shell.
    sqlite = subprocess.run(["sqlite3", "-version"], capture_output=True, text=True).stdout.split()[0]
    with open(os.path.join(ROOT, "build-deps", "sqlite", "sqlite3.h")) as f:
        ours = next(line.split('"')[1] for line in f if line.startswith("#define SQLITE_VERSION "))
    when = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return (f"Machine: {os.cpu_count()} cores, {cpu}; {platform.system()} {platform.release()}; "
            f"SQLite {ours} in the updater, {sqlite} in the shell; {when}; load average at the start {load_average():.1f}.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="10,000 and 100,000 rows, one pair a cell, a shorter fixed cost")
    parser.add_argument("--parts", default="table,fixed,alone",
                        help="comma-separated: table, fixed, alone, google, sweep (default "
                        "table,fixed,alone)")
    parser.add_argument("--reps", type=int, default=3, help="pairs a cell (five times that at "
                        "10,000 rows; default 3)")
    parser.add_argument("--million-reps", type=int, default=1,
                        help="pairs a cell at 1,000,000 rows (default 1)")
    parser.add_argument("--fixed-reps", type=int, default=15, help="pairs of the fixed cost")
    parser.add_argument("--sizes", type=int, nargs="+", default=[10000, 100000, 1000000])
    parser.add_argument("--sweep-sizes", type=int, nargs="+", default=[100000, 1000000])
    parser.add_argument("--caches", type=int, nargs="+", default=[2000, 8192, 14336, 20480])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if args.quick:
        args.sizes = [s for s in args.sizes if s <= 100000]
        args.reps = 1
        args.fixed_reps = 7
    parts = args.parts.split(",")

    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps.sh"), "--tests"], check=True)
    subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DQUILLARK_TESTS=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    targets = ["quillark-update", "quillark-bench-release"] + (
        ["loader_benchmark"] if "google" in parts else [])
    subprocess.run(["cmake", "--build", args.build, "-j", str(args.jobs), "--target"] + targets,
                   check=True)

    lines = [machine_line(), ""]
    with tempfile.TemporaryDirectory(prefix="quillark-bench-") as work:
        bench = Bench(args, work)
        for part in parts:
            lines += getattr(bench, part)()
    command = "python3 bench/bench.py " + " ".join(sys.argv[1:])
    lines.append(f"Reproduce with: {command.strip()}")
    out = os.path.join(args.build, "figures")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
