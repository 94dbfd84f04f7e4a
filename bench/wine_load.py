#!/usr/bin/env python3
"""Measures the Windows program under Wine against the Linux program on one
generated release; prints one line a repetition and the medians.

    python3 bench/wine_load.py [--rows N] [--reps N] [--windows-build DIR]
                               [--linux-build DIR]

Each repetition runs, in a rotating order, on a fresh copy of the same
release (the generator's, from the Linux build):
  windows   quillark-update.exe under Wine (scripts/wine-run.sh) on an Xvfb
            display of its own with openbox, both boxes answered with Return
            as soon as they show;
  gtk       the Linux program on the same display, answered the same way;
  console   the Linux program on no display, its question answered on
            standard input;
  start     `quillark-update.exe --version` under Wine: Wine's start alone.
For the two driven on the display, "load" is the time from the question's
answer to the success box showing, which holds the load and the drawing of
one box, and the same polling on both; "whole" is start to exit. "cpu" is
the process's own user and system time (the wineserver's is not in it).
Every run's stored Card rows are counted. The machine may be shared: the
load average is printed beside each repetition. Standard library only.
"""

import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from windows_program_test import Display  # noqa: E402


class Runs:
    def __init__(self, options, work, display):
        self.exe = os.path.join(options.windows_build, "quillark-update.exe")
        self.linux = os.path.join(options.linux_build, "quillark-update")
        self.wine = os.path.join(ROOT, "scripts", "wine-run.sh")
        self.rows = options.rows
        self.work = work
        self.display = display
        self.lay = os.path.join(work, "lay")
        subprocess.run([os.path.join(options.linux_build, "testing", "quillark-bench-release"),
                        self.lay, str(options.rows)], check=True, stdout=subprocess.DEVNULL)

    def fresh(self):
        """A copy of the release: data files linked, the database copied and
        written to disk before the timed run."""
        target = os.path.join(self.work, "run")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(self.lay, target, copy_function=os.link)
        database = os.path.join(target, "Quillark.mdb")
        os.unlink(database)
        shutil.copyfile(os.path.join(self.lay, "Quillark.mdb"), database)
        os.sync()
        return target

    def check(self, target, status, what):
        with sqlite3.connect(os.path.join(target, "Quillark.mdb")) as db:
            stored = db.execute("SELECT count(*) FROM Card WHERE Series = 'FD'").fetchone()[0]
        db.close()
        if status != 0 or stored != self.rows:
            sys.exit(f"wine_load.py: {what} ended with status {status} and {stored} cards stored")

    def driven(self, windows):
        """The program on the display, its boxes answered: (whole, load, cpu)."""
        target = self.fresh()
        if windows:
            shutil.copy(self.exe, os.path.join(target, "quillark-update.exe"))
            argv = [self.wine, os.path.join(target, "quillark-update.exe")]
        else:
            shutil.copy(self.linux, os.path.join(target, "quillark-update"))
            argv = ["./quillark-update"]
        start = time.monotonic()
        program = subprocess.Popen(argv, cwd=target, env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seen, answered, shown = [], None, None
        while True:
            pid, status, usage = os.wait4(program.pid, os.WNOHANG)
            if pid != 0:
                break
            fresh = [w for w in self.display.boxes() if w not in seen]
            if not fresh:
                time.sleep(0.01)
                continue
            seen.append(fresh[0])
            if len(seen) == 2:
                shown = time.monotonic()
            subprocess.run(["xdotool", "windowactivate", "--sync", fresh[0], "key", "Return"],
                           env=self.display.env, capture_output=True)
            if len(seen) == 1:
                answered = time.monotonic()
        whole = time.monotonic() - start
        program.returncode = os.waitstatus_to_exitcode(status)
        self.check(target, program.returncode, argv[-1])
        if len(seen) != 2:
            sys.exit(f"wine_load.py: {argv[-1]} showed {len(seen)} boxes, not 2")
        return whole, shown - answered, usage.ru_utime + usage.ru_stime

    def console(self):
        """The Linux program with no display: (whole, cpu)."""
        target = self.fresh()
        shutil.copy(self.linux, os.path.join(target, "quillark-update"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        start = time.monotonic()
        program = subprocess.Popen(["./quillark-update"], cwd=target, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        program.stdin.write(b"\n")
        program.stdin.close()
        _, status, usage = os.wait4(program.pid, 0)
        whole = time.monotonic() - start
        self.check(target, os.waitstatus_to_exitcode(status), "the console run")
        return whole, usage.ru_utime + usage.ru_stime

    def start(self):
        began = time.monotonic()
        subprocess.run([self.wine, self.exe, "--version"], env=self.display.env,
                       capture_output=True, check=True)
        return time.monotonic() - began


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--reps", type=int, default=20)
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build-windows"))
    parser.add_argument("--linux-build", default=os.path.join(ROOT, "build-release"))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quillark-wine-load-")
    display = Display()
    try:
        runs = Runs(options, work, display)
        kinds = [("windows", lambda: runs.driven(True)), ("gtk", lambda: runs.driven(False)),
                 ("console", runs.console), ("start", runs.start)]
        runs.driven(True)  # Wine's prefix and the page cache warmed
        got = {name: [] for name, _ in kinds}
        for rep in range(options.reps):
            load_average = os.getloadavg()[0]
            turn = kinds[rep % len(kinds):] + kinds[:rep % len(kinds)]
            for name, measure in turn:
                got[name].append(measure())
            w, g, c, s = (got[name][-1] for name in ("windows", "gtk", "console", "start"))
            print(f"{rep}: windows whole {w[0]:.3f} load {w[1]:.3f} cpu {w[2]:.3f}; "
                  f"gtk whole {g[0]:.3f} load {g[1]:.3f} cpu {g[2]:.3f}; "
                  f"console whole {c[0]:.3f} cpu {c[1]:.3f}; wine start {s:.3f}; "
                  f"load average {load_average:.1f}", flush=True)

        def median(values):
            return statistics.median(values)

        def ratio(top, bottom):
            pairs = [a / b for a, b in zip(top, bottom)]
            return f"{median(pairs):.2f}x ({min(pairs):.2f}-{max(pairs):.2f})"

        w, g, c = got["windows"], got["gtk"], got["console"]
        print(f"medians: windows whole {median(x[0] for x in w):.3f} s, load "
              f"{median(x[1] for x in w):.3f} s, cpu {median(x[2] for x in w):.3f} s; gtk whole "
              f"{median(x[0] for x in g):.3f} s, load {median(x[1] for x in g):.3f} s, cpu "
              f"{median(x[2] for x in g):.3f} s; console whole {median(x[0] for x in c):.3f} s, "
              f"cpu {median(x[1] for x in c):.3f} s; wine start {median(got['start']):.3f} s")
        print("ratios of pairs (median, range): load windows/gtk",
              ratio([x[1] for x in w], [x[1] for x in g]), "; whole windows/gtk",
              ratio([x[0] for x in w], [x[0] for x in g]), "; whole windows/console",
              ratio([x[0] for x in w], [x[0] for x in c]), "; cpu windows/console",
              ratio([x[2] for x in w], [x[1] for x in c]))
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
