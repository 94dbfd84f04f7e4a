#!/usr/bin/env python3
"""Runs the real quillark-dat.exe under Wine on the sample release and
collection, each command line of the table in a folder of its own, and the
Linux-built quillark-dat on a copy of the same folder: the two must end with
the same exit status, say the same (the folder's path written each platform's
way) and leave the same files, byte for byte; the table says what the status
and the first line must be. Then the output guards: no path the Windows tool
is given replaces the collection or writes its -journal. Then a preview and
two cuts stopped by the console's Ctrl+C, beside the Linux-built tool
stopped by SIGINT at the same point. With --cpack, the
authors' archive that cpack writes: the tool, which runs from it, and its
manual as text. Prints one line a check and ends with "N passed, M failed".
"""
import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

TABLES = ["Goal", "Series", "Spell", "Creature", "Card"]
# Every table whole: the sample collection holds no Fifth Dawn rows to cut.
RECIPE = ('{"tables": {"Goal": {"where": "1"}, "Series": {"where": "1"}, '
          '"Spell": {"where": "1"}, "Creature": {"where": "1"}, "Card": {"where": "1"}}}')

# (label, arguments, exit status, the first line of standard output and
# standard error together begins with). The names in other letters are the
# database's own on Windows, whose folders ignore letter case (Wine's too),
# and other files on Linux: those cases are not compared with Linux.
SAME_NAME_IN_OTHER_LETTERS = ("QUILLARK.MDB", "quillark.MDB-Journal")
CASES = [
    ("version", ["--version"], 0, "quillark-dat 1"),
    ("an unknown command", ["unpack"], 2, "quillark-dat: unknown command 'unpack'"),
    ("pack a JSON document", ["pack", "FDSeries.json", "FDSeries.dat"], 0,
     "FDSeries.dat: 7 columns, 1 row"),
    ("pack to standard output", ["pack", "FDGoal.json", "-"], 0, None),
    ("check a packed file", ["check", "release/FDCard.dat"], 0, "columns: 12"),
    ("check a file cut short", ["check", "short/FDCard.dat"], 1, None),
    ("dump a packed file", ["dump", "release/FDSeries.dat"], 0, "SeriesCD  SeriesName"),
    ("dump as CSV", ["dump", "--format", "csv", "release/FDCard.dat"], 0, None),
    ("dump a missing file", ["dump", "missing/FDCard.dat"], 1,
     'quillark-dat: Cannot open "missing/FDCard.dat": No such file or directory'),
    ("export a table", ["export", "--db", "Quillark.mdb", "--table", "Card", "Card.dat"], 0,
     "Card.dat: Card, 12 columns"),
    ("export a table that is not there",
     ["export", "--db", "Quillark.mdb", "--table", "Cards", "Card.dat"], 1, None),
    ("cut a release", ["cut", "--db", "Quillark.mdb", "--recipe", "recipe.json", "--out", "out"],
     0, None),
    ("cut over an earlier cut",
     ["cut", "--db", "Quillark.mdb", "--recipe", "recipe.json", "--out", "release"], 0, None),
    ("preview the release", ["preview", "--db", "Quillark.mdb", "release"], 0,
     "the updater shows: Quillark Update: This procedure will load"),
    ("preview files named one by one",
     ["preview", "--db", "Quillark.mdb"] + ["release/FD%s.dat" % t for t in TABLES], 0, None),
    ("preview without the Card file",
     ["preview", "--db", "Quillark.mdb"] + ["release/FD%s.dat" % t for t in TABLES[:-1]], 4,
     None),
    # The output guards: the database and its companions are never written.
    ("pack over the database", ["pack", "FDSeries.json", "Quillark.mdb"], 1,
     'quillark-dat: "Quillark.mdb" is an SQLite database'),
    ("pack over the database's journal", ["pack", "FDSeries.json", "Quillark.mdb-journal"], 1,
     'quillark-dat: "Quillark.mdb-journal" is the journal file of the SQLite database'),
    ("export over the database it reads, in other letters",
     ["export", "--db", "Quillark.mdb", "--table", "Card", "QUILLARK.MDB"], 1,
     'quillark-dat: "QUILLARK.MDB" is the database "Quillark.mdb" that it reads'),
    ("export to its journal, in other letters",
     ["export", "--db", "Quillark.mdb", "--table", "Card", "quillark.MDB-Journal"], 1,
     'quillark-dat: "quillark.MDB-Journal" is the journal file of the database'),
    ("cut into the database's folder over a file that is not a data file",
     ["cut", "--db", "Quillark.mdb", "--recipe", "recipe.json", "--out", "notes"], 1, None),
    ("pack over a file that is not a data file", ["pack", "FDSeries.json", "notes/FDCard.dat"],
     1, 'quillark-dat: "notes/FDCard.dat" exists and is not a data file: --force replaces it'),
]


# Cases run again in a folder whose path is over 300 characters long, past
# the 260 that Windows' limited calls take.
DEEP = ("pack a JSON document", "export a table", "cut over an earlier cut", "preview the release",
        "preview files named one by one", "pack over the database's journal")
DEPTH = ["%s-%s" % (c * 60, c) for c in "abcde"]


def in_folder(arguments, folder):
    """`arguments` with each path among them taken below `folder`: every
    argument but the command word, the options and the values of --table
    and --format."""
    moved = arguments[:1]
    for before, argument in zip(arguments, arguments[1:]):
        plain = argument.startswith("-") or before in ("--table", "--format")
        moved.append(argument if plain else folder + "/" + argument)
    return moved


def lay_out(folder, sample, release):
    """A folder with the sample collection, the release's JSON documents, a
    packed release, a recipe, a data file cut short and a folder holding a
    file that is not a data file."""
    os.makedirs(folder)
    database = sqlite3.connect(os.path.join(folder, "Quillark.mdb"))
    for script in ("schema.sql", "collection.sql"):
        with open(os.path.join(sample, script), encoding="utf-8") as sql:
            database.executescript(sql.read())
    database.commit()
    database.close()
    for table in TABLES:
        shutil.copy(os.path.join(sample, "release", "FD%s.json" % table), folder)
    shutil.copytree(release, os.path.join(folder, "release"))
    with open(os.path.join(folder, "recipe.json"), "w", encoding="utf-8") as recipe:
        recipe.write(RECIPE)
    with open(os.path.join(release, "FDCard.dat"), "rb") as whole:
        data = whole.read()
    os.makedirs(os.path.join(folder, "short"))
    with open(os.path.join(folder, "short", "FDCard.dat"), "wb") as short:
        short.write(data[:len(data) - 40])
    os.makedirs(os.path.join(folder, "notes"))
    with open(os.path.join(folder, "notes", "FDCard.dat"), "w", encoding="utf-8") as notes:
        notes.write("an author's notes, not a data file\n")


def contents(folder):
    """Every file below `folder` and its bytes, the temporary ones a run
    may leave included."""
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def run(command, folder):
    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


def windows_path(path):
    """`path` as Wine shows a path of the host: on drive Z:, with backslashes
    (which the comparison then turns back into slashes)."""
    return "Z:" + path.replace("/", "\\")


# Runs stopped by the console's Ctrl+C, each held where the stop comes
# (the test build's holds: shell/progress_under_test.h,
# tools/quillark_dat/moves_under_test.h), so that the test makes the moment;
# the Linux-built tool is stopped by SIGINT at the same hold. (label, the
# folder laid out, the arguments below a folder, the hold's variable.)
INTERRUPTIONS = [
    ("a preview stopped in its Card load", "long",
     lambda f: ["preview", "--db", f + "/Quillark.mdb", f], "QUILLARK_TEST_PROGRESS_HOLD"),
    ("a cut stopped after its first move into a release", "sample",
     lambda f: ["cut", "--db", f + "/Quillark.mdb", "--recipe", f + "/recipe.json",
                "--out", f + "/release"], "QUILLARK_TEST_MOVES_HOLD"),
    ("a cut stopped after its new folder moved in", "sample",
     lambda f: ["cut", "--db", f + "/Quillark.mdb", "--recipe", f + "/recipe.json",
                "--out", f + "/new"], "QUILLARK_TEST_MOVES_HOLD"),
]
# Past half of it the preview's Card load holds; it looks every 1024 rows.
LONG_CARDS = "4096"
# Ctrl+C is SIGINT: 128 + 2.
CTRL_C_STATUS = 130
TIMEOUT = 120


def entries(folder):
    """Every file below `folder` with its bytes, and every folder (None)."""
    found = contents(folder)
    for parent, names, _ in os.walk(folder):
        for name in names:
            found[os.path.relpath(os.path.join(parent, name), folder)] = None
    return found


def interrupted_on_linux(options, arguments, hold, folder, temporary):
    """The Linux-built tool run at the hold, SIGINT sent once it holds: its
    exit status and standard output and error; None when it never held."""
    held = os.path.join(folder, "held")
    env = dict(os.environ, TMPDIR=temporary, QUILLARK_TEST_HELD=held,
               QUILLARK_TEST_PROGRESS_HOLD_TABLE="Card")
    env[hold] = os.path.join(folder, "never")
    tool = subprocess.Popen([options.linux_program] + arguments, cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(held) and tool.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    if os.path.exists(held):
        tool.send_signal(signal.SIGINT)
    else:
        tool.kill()
    out, err = tool.communicate(timeout=TIMEOUT)
    return (tool.returncode, out, err) if os.path.exists(held) else None


def check_interruptions(options, work, check):
    """Each run of INTERRUPTIONS stopped by Ctrl+C under Wine: exit status
    130, the Linux tool's words for SIGINT at the same point (the paths
    written Windows' way), nothing on standard output, and the folder as it
    was: no move left, no temporary folder or private copy."""
    for n, (label, layout, arguments, hold) in enumerate(INTERRUPTIONS):
        sides = {}
        for side in ("w", "l"):
            root = os.path.join(work, "i%s%02d" % (side, n))
            folder = os.path.join(root, "folder")
            temporary = os.path.join(root, "tmp")
            if layout == "long":
                os.makedirs(root)
                subprocess.run([options.generator, folder, LONG_CARDS], check=True,
                               stdout=subprocess.DEVNULL)
            else:
                lay_out(folder, options.sample, options.release)
            os.makedirs(temporary)
            sides[side] = (root, folder, temporary, entries(folder))
        root, folder, temporary, before = sides["w"]
        held = os.path.join(root, "held")
        env = dict(os.environ, QUILLARK_TEST_HELD=windows_path(held),
                   QUILLARK_TEST_PROGRESS_HOLD_TABLE="Card")
        env[hold] = windows_path(os.path.join(root, "never"))
        done = subprocess.run(
            ["bash", options.wine, options.console_event, windows_path(held),
             windows_path(temporary), windows_path(options.program)] +
            [windows_path(a) if a.startswith("/") else a for a in arguments(folder)],
            cwd=root, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT, env=env)
        said = done.stderr.decode("utf-8", "replace")
        check(label + ": exit status %d" % CTRL_C_STATUS, done.returncode == CTRL_C_STATUS,
              "%d; it said: %s" % (done.returncode, said.strip()))
        check(label + ": nothing on standard output", done.stdout == b"", repr(done.stdout))
        check(label + ": the folder as it was", entries(folder) == before,
              "only after: %s; only before: %s; changed: %s" % (
                  sorted(entries(folder).keys() - before.keys()),
                  sorted(before.keys() - entries(folder).keys()),
                  sorted(k for k in before if entries(folder).get(k, before[k]) != before[k])))
        check(label + ": no private copy left", os.listdir(temporary) == [],
              str(os.listdir(temporary)))
        l_root, l_folder, l_temporary, _ = sides["l"]
        linux = interrupted_on_linux(options, arguments(l_folder), hold, l_root, l_temporary)
        check(label + ": as on Linux at SIGINT", linux is not None and
              linux[0] == CTRL_C_STATUS and linux[1] == b"" and
              said.replace(windows_path(folder), l_folder).replace("\\", "/") ==
              linux[2].decode("utf-8", "replace"),
              "Windows %r, Linux %r" % (said, linux))


MANUAL = "quillark-dat - manual.txt"


def check_archive(options, work, check):
    """The authors' archive: the tool and its manual at the top, nothing
    else; the tool runs from the unpacked archive; the manual has every
    command's help, with Windows' line ends."""
    done = subprocess.run([options.cpack], cwd=options.build, capture_output=True, text=True)
    check("cpack writes the archives", done.returncode == 0, done.stdout + done.stderr)
    path = os.path.join(options.build, options.archive)
    if not os.path.exists(path):
        check("the authors' archive " + options.archive, False, "not written")
        return
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        check("the authors' archive holds the tool and its manual",
              names == [MANUAL, "quillark-dat.exe"], str(names))
        unpacked = os.path.join(work, "unpacked")
        archive.extractall(unpacked)
    status, out, _ = run(["bash", options.wine, os.path.join(unpacked, "quillark-dat.exe"),
                          "--version"], unpacked)
    check("the archive's tool runs", status == 0 and out.startswith(b"quillark-dat "), repr(out))
    with open(os.path.join(unpacked, MANUAL), "rb") as f:
        manual = f.read()
    check("the manual has Windows' line ends", b"\n" in manual and
          manual.count(b"\n") == manual.count(b"\r\n"))
    for command in ("dump", "check", "pack", "export", "cut", "preview"):
        check("the manual has the help of " + command,
              ("Usage: quillark-dat %s " % command).encode() in manual)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--linux-program", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--console-event", required=True,
                        help="windows_console_event.exe, which presses Ctrl+C")
    parser.add_argument("--generator", required=True,
                        help="the Linux-built generator of a release with a long Card file")
    parser.add_argument("--cpack", help="cpack, to write the authors' archive")
    parser.add_argument("--build", help="the build folder cpack runs in")
    parser.add_argument("--archive", help="the authors' archive's name")
    options = parser.parse_args()

    passed = failed = 0

    def check(label, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print("ok   " + label)
        else:
            failed += 1
            print("FAIL " + label + (": " + detail if detail else ""))

    work = tempfile.mkdtemp(prefix="quillark-dat-windows-")
    try:
        runs = [(label, arguments, status, first, "w%02d" % n, "l%02d" % n, "")
                for n, (label, arguments, status, first) in enumerate(CASES)]
        # No working folder of Windows may be that deep: the runs start
        # above it and name its files through it.
        deep = "/".join(DEPTH)
        # Their words name the deep paths: compared with Linux alone.
        runs += [("deep: " + label, in_folder(arguments, deep), status, None,
                  "dw%02d" % n, "dl%02d" % n, deep)
                 for n, (label, arguments, status, first) in enumerate(CASES) if label in DEEP]
        for label, arguments, status, first, windows, linux, below in runs:
            windows, linux = os.path.join(work, windows), os.path.join(work, linux)
            lay_out(os.path.join(windows, below), options.sample, options.release)
            lay_out(os.path.join(linux, below), options.sample, options.release)
            before = contents(os.path.join(windows, below))
            w_status, w_out, w_err = run(["bash", options.wine, options.program] + arguments,
                                         windows)
            l_status, l_out, l_err = run([options.linux_program] + arguments, linux)
            said = (w_out + w_err).decode("utf-8", "replace")
            said_on_linux = (l_out + l_err).decode("utf-8", "replace")
            first_line = said.split("\n", 1)[0]
            check(label + ": exit status %d" % status, w_status == status,
                  "%d; it said: %s" % (w_status, said.strip()))
            if first is not None:
                check(label + ": says " + first, first_line.startswith(first), first_line)
            after = contents(os.path.join(windows, below))
            after_linux = contents(os.path.join(linux, below))
            if not set(arguments) & set(SAME_NAME_IN_OTHER_LETTERS):
                # The same words and bytes as on Linux, the paths aside.
                here = windows_path(windows).encode()
                check(label + ": as on Linux", w_status == l_status and
                      w_out.replace(here, linux.encode()).replace(b"\\", b"/") == l_out and
                      said.replace(windows_path(windows), linux).replace("\\", "/") ==
                      said_on_linux,
                      "Windows %d %r, Linux %d %r" % (w_status, said, l_status, said_on_linux))
                check(label + ": leaves the files Linux leaves",
                      after.keys() == after_linux.keys() and
                      all(after[k] == after_linux[k] for k in after if not k.endswith(".mdb")),
                      "only on Windows: %s; only on Linux: %s" % (
                          sorted(after.keys() - after_linux.keys()),
                          sorted(after_linux.keys() - after.keys())))
            check(label + ": the collection as it was",
                  after.get("Quillark.mdb") == before["Quillark.mdb"] and
                  not any(k.lower().startswith("quillark.mdb-") for k in after))
        check_interruptions(options, work, check)
        if options.cpack:
            check_archive(options, work, check)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
