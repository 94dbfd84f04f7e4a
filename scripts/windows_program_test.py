#!/usr/bin/env python3
"""Drives the real quillark-update.exe under Wine on an X server of its own
(Xvfb, with openbox to give the boxes focus), as a person would: each box is
found by its title, photographed into the artifacts folder and answered with
a key. Every case lays out a Quillark folder of its own from the sample
schema and collection and the packed release, and checks what the run left
there. Prints one line a check and ends with "N passed, M failed".
"""
import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

BOX_TITLE = "Quillark Update"
TIMEOUT = 90  # seconds for a box to appear or the program to end
RELEASE = ["FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat"]


class Display:
    """An Xvfb server with a window manager, gone with the object."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            self.name = ":" + numbers.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.manager = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        for process in (self.manager, self.server):
            process.terminate()
            process.wait()

    def xdotool(self, *arguments):
        done = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True,
                              text=True)
        return done.stdout.split()

    def boxes(self):
        """The visible windows whose title begins with the boxes' title."""
        return self.xdotool("search", "--onlyvisible", "--name", "^" + BOX_TITLE)

    def title(self, window):
        done = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                              capture_output=True, text=True)
        return done.stdout.strip()

    def answer(self, window, key):
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--clearmodifiers", key)

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=False)


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class Pointer:
    """The pointer the X server shows, read with XFixes: its image, which
    Wine makes from the Windows cursor a window sets."""

    def __init__(self, display):
        self.display = display
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_int)]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        self.connection = self.x11.XOpenDisplay(display.name.encode())
        major, minor = ctypes.c_int(6), ctypes.c_int(0)
        self.xfixes.XFixesQueryVersion(self.connection, ctypes.byref(major), ctypes.byref(minor))

    def close(self):
        self.x11.XCloseDisplay(self.connection)

    def image(self):
        shown = self.xfixes.XFixesGetCursorImage(self.connection)
        if not shown:
            return None
        c = shown.contents
        pixels = tuple(c.pixels[i] for i in range(c.width * c.height))
        image = (c.width, c.height, c.xhot, c.yhot, pixels)
        self.x11.XFree(shown)
        return image

    def at(self, x, y, wanted):
        """The image over the point (x, y) of the screen once `wanted`
        holds for it (a test on the image), or the image there when it has
        not come within the time a box has to appear."""
        self.display.xdotool("mousemove", "--sync", str(x), str(y))
        deadline = time.monotonic() + TIMEOUT
        while True:
            image = self.image()
            if wanted(image) or time.monotonic() > deadline:
                return image
            # A move on the spot makes the window under it set the pointer
            # again.
            self.display.xdotool("mousemove_relative", "--sync", "--", "1", "0")
            self.display.xdotool("mousemove_relative", "--sync", "--", "-1", "0")
            time.sleep(0.1)

    def frames(self, x, y):
        """The images shown over (x, y) in three seconds: the frames of an
        animated pointer, such as the hourglass of many themes."""
        self.display.xdotool("mousemove", "--sync", str(x), str(y))
        seen = set()
        for _ in range(30):
            seen.add(self.image())
            time.sleep(0.1)
        return seen


class Case:
    def __init__(self, name, results):
        self.name = name
        self.results = results

    def check(self, condition, what):
        print(("ok   " if condition else "FAIL ") + f"{self.name}: {what}")
        self.results.append(bool(condition))


def make_database(path, sample):
    with sqlite3.connect(path) as db:
        for name in ("schema.sql", "collection.sql"):
            with open(os.path.join(sample, name), encoding="utf-8") as sql:
                db.executescript(sql.read())
    db.close()


def query(path, sql):
    with sqlite3.connect(path) as db:
        value = db.execute(sql).fetchone()[0]
    db.close()
    return value


def records(path):
    """Every row of every table of the database at `path`, in order."""
    with sqlite3.connect(path) as db:
        rows = {table: db.execute(f'SELECT * FROM "{table}" ORDER BY rowid').fetchall()
                for (table,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    db.close()
    return rows


def read(path):
    with open(path, "rb") as f:
        return f.read()


def console_boxes(output):
    """The boxes the console desktop printed, each as the box reader
    prints a Windows box: its title, its buttons (OK the default) and its
    text lines."""
    boxes = []
    for title, text, buttons in re.findall(r"=== (.*?) ===\n(.*?)\n(\[OK\](?: \[Cancel\] > )?)\n",
                                            output, re.S):
        box = f"title: {title}\ndefault button: OK\n"
        if "Cancel" in buttons:
            box += "button: Cancel\n"
        boxes.append(box + "".join(f"text: {line}\n" for line in text.split("\n")))
    return boxes


def reason_lines(err):
    return [line for line in err.splitlines() if line.startswith("quillark-update: ")]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Runner:
    def __init__(self, options, display, root):
        self.options = options
        self.display = display
        self.root = root
        self.results = []
        os.makedirs(options.artifacts, exist_ok=True)

    def folder(self, name, database="Quillark.mdb", names=None, graphics="Graphics/Series"):
        """A Quillark folder: the program, the sample database as `database`,
        the release under `names` (the packed name to the name to give it)."""
        folder = os.path.join(self.root, name)
        os.makedirs(os.path.join(folder, graphics))
        shutil.copy(self.options.program, os.path.join(folder, "quillark-update.exe"))
        if database:
            make_database(os.path.join(folder, database), self.options.sample)
        names = names or {}
        for packed in RELEASE + ["FD.gif"]:
            shutil.copy(os.path.join(self.options.release, packed),
                        os.path.join(folder, names.get(packed, packed)))
        return folder

    def wine(self, *arguments, env=None, **settings):
        return subprocess.Popen([self.options.wine, *arguments], env=env or self.display.env,
                                **settings)

    def set_attributes(self, path, *flags):
        self.wine("attrib", *flags, windows_path(path), stdout=subprocess.DEVNULL).wait(TIMEOUT)

    def start(self, folder, *arguments, env=None):
        return self.wine(os.path.join(folder, "quillark-update.exe"), *arguments, cwd=folder,
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         errors="replace")

    def run(self, case, folder, keys):
        """Runs the program in `folder`, answering the boxes it shows with
        `keys` in turn; returns (exit status, the boxes' titles)."""
        return self.drive(case, self.start(folder), keys)

    def drive(self, case, program, keys, read=None):
        """Answers the boxes the running `program` shows with `keys` in
        turn, and waits for it; returns (exit status, the boxes' titles).
        Each box's title, buttons and text are added to the list `read`,
        when given, as the box reader prints them; the program's standard
        error goes to `read` last."""
        seen, titles = set(), []
        deadline = time.monotonic() + TIMEOUT
        while program.poll() is None and time.monotonic() < deadline:
            fresh = [w for w in self.display.boxes() if w not in seen]
            if not fresh:
                time.sleep(0.2)
                continue
            window = fresh[0]
            seen.add(window)
            time.sleep(0.7)  # drawn
            titles.append(self.display.title(window))
            if read is not None:
                read.append(self.box_text())
            shot = os.path.join(self.options.artifacts, f"{case.name}-{len(titles)}.png")
            self.display.screenshot(shot)
            key = keys[len(titles) - 1] if len(titles) <= len(keys) else "Return"
            self.display.answer(window, key)
            deadline = time.monotonic() + TIMEOUT
        try:
            _, err = program.communicate(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            program.kill()
            _, err = program.communicate()
            case.check(False, "the program ended")
        case.check(len(titles) == len(keys),
                   f"{len(keys)} boxes shown (shown: {titles}; stderr: {err.strip()!r})")
        if read is not None:
            read.append(err)
        return program.returncode, titles

    def box_text(self):
        """What the box on the screen says, read by another program."""
        done = subprocess.run([self.options.wine, self.options.box_text], env=self.display.env,
                              capture_output=True, text=True, encoding="utf-8", timeout=TIMEOUT)
        return done.stdout

    def desktop_tests(self):
        """The desktop's own tests, which need this display."""
        case = Case("desktop", self.results)
        done = subprocess.run([self.options.wine, self.options.desktop_tests], env=self.display.env,
                              capture_output=True, text=True, timeout=TIMEOUT)
        print(done.stdout, end="")
        case.check(done.returncode == 0, "the Windows desktop's tests pass")

    def escape_cancels(self):
        case = Case("escape", self.results)
        folder = self.folder(case.name)
        before = read(os.path.join(folder, "Quillark.mdb"))
        status, titles = self.run(case, folder, ["Escape"])
        case.check(titles == [BOX_TITLE], f"the question is titled {BOX_TITLE!r}")
        case.check(status == 3, f"exit status 3, the question not answered with OK (got {status})")
        case.check(read(os.path.join(folder, "Quillark.mdb")) == before, "the database is untouched")
        case.check(all(os.path.exists(os.path.join(folder, f)) for f in RELEASE),
                   "every data file is kept")

    def enter_loads_names_in_any_case(self):
        case = Case("enter-any-case", self.results)
        names = {"FDGoal.dat": "fdgoal.dat", "FDSeries.dat": "FDSERIES.DAT",
                 "FDSpell.dat": "FdSpell.Dat", "FDCreature.dat": "fdCreature.DAT",
                 "FD.gif": "fd.GIF"}
        folder = self.folder(case.name, database="quillark.MDB", names=names,
                             graphics="graphics/SERIES")
        status, titles = self.run(case, folder, ["Return", "Return"])
        case.check(status == 0, f"exit status 0, the release loaded (got {status})")
        case.check(titles == [BOX_TITLE, BOX_TITLE], "the question, then the success message")
        database = os.path.join(folder, "quillark.MDB")
        case.check(query(database, "SELECT count(*) FROM Series WHERE SeriesCD = 'FD'") == 1,
                   "the Series row of the release is in the database")
        left = sorted(os.listdir(folder))
        case.check(left == ["graphics", "quillark-update.exe", "quillark.MDB"],
                   f"the data files and the graphic are gone from the folder (left: {left})")
        moved = os.listdir(os.path.join(folder, "graphics", "SERIES"))
        case.check(moved == ["FD.gif"], f"the graphic is in graphics\\SERIES (found {moved})")

    def hidden_mdb_passed_over(self):
        case = Case("hidden-mdb", self.results)
        folder = self.folder(case.name, database="Quillark.mde")
        mdb = os.path.join(folder, "Quillark.mdb")
        with open(mdb, "wb") as f:
            f.write(b"not a database")
        self.set_attributes(mdb, "+h")
        status, _ = self.run(case, folder, ["Return", "Return"])
        case.check(status == 0, f"exit status 0, the release loaded (got {status})")
        case.check(query(os.path.join(folder, "Quillark.mde"),
                         "SELECT count(*) FROM Series WHERE SeriesCD = 'FD'") == 1,
                   "the release went into Quillark.mde")
        case.check(read(mdb) == b"not a database", "the hidden Quillark.mdb is untouched")

    def no_guess_between_spellings(self):
        """Two spellings of FDCard.dat, neither exact, in a folder that tells
        letter case apart (a Linux folder under Wine): no guess, both kept,
        the reason names both."""
        case = Case("two-spellings", self.results)
        folder = self.folder(case.name, names={"FDCard.dat": "fdcard.dat"})
        shutil.copy(os.path.join(folder, "fdcard.dat"), os.path.join(folder, "FDCARD.DAT"))
        status, _ = self.run(case, folder, ["Return", "Return"])
        case.check(status == 1, f"the run ends in an error (exit status {status})")
        case.check(query(os.path.join(folder, "Quillark.mdb"),
                         "SELECT count(*) FROM Card WHERE Series = 'FD'") == 0,
                   "no Card row of the release is loaded")
        case.check(all(os.path.exists(os.path.join(folder, f)) for f in ("fdcard.dat", "FDCARD.DAT")),
                   "both spellings are kept")

    def non_ascii_folder(self):
        """A Quillark folder whose name holds letters of several scripts, no
        ANSI code page holding them all: reached as the program's own folder
        and when -C names it."""
        case = Case("non-ascii", self.results)
        # Wine passes the command line on in the terminal's character set.
        env = dict(self.display.env, LC_ALL="C.UTF-8")
        name = "Sammlung \u00c6r\u00f8 \u2013 \u30ab\u30fc\u30c9"
        for how, arguments in (("its own folder", False), ("-C", True)):
            folder = self.folder(os.path.join(case.name, name + (" -C" if arguments else "")))
            program_folder = folder
            if arguments:
                program_folder = os.path.join(self.root, case.name, "program")
                os.makedirs(program_folder)
                shutil.copy(self.options.program, os.path.join(program_folder, "quillark-update.exe"))
            program = self.start(program_folder, *(["-C", windows_path(folder)] if arguments else []),
                                 env=env)
            status, _ = self.drive(case, program, ["Return", "Return"])
            case.check(status == 0, f"{how}: exit status 0, the release loaded (got {status})")
            case.check(query(os.path.join(folder, "Quillark.mdb"),
                             "SELECT count(*) FROM Series WHERE SeriesCD = 'FD'") == 1,
                       f"{how}: the Series row of the release is in the folder's database")
            case.check(os.listdir(os.path.join(folder, "Graphics", "Series")) == ["FD.gif"],
                       f"{how}: the graphic is in Graphics\\Series")

    def file_being_written_kept(self):
        case = Case("being-written", self.results)
        folder = self.folder(case.name)
        card = os.path.join(folder, "FDCard.dat")
        before = read(card)
        holder = self.wine(self.options.hold_open, windows_path(card), stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
        case.check(holder.stdout.readline().strip() == "held", "another program writes FDCard.dat")
        try:
            status, _ = self.run(case, folder, ["Return", "Return"])
        finally:
            holder.stdin.close()
            holder.wait(TIMEOUT)
        case.check(status != 0, f"the run does not end as loaded (exit status {status})")
        case.check(os.path.exists(card) and read(card) == before, "FDCard.dat is kept as it was")
        case.check(os.path.exists(os.path.join(folder, "FD.gif")), "the graphic is not moved")

    def graphic_never_replaced(self):
        case = Case("graphic-there", self.results)
        folder = self.folder(case.name)
        there = os.path.join(folder, "Graphics", "Series", "FD.gif")
        with open(there, "wb") as f:
            f.write(b"the collector's own")
        status, titles = self.run(case, folder, ["Return", "Return"])
        case.check(status == 0 and len(titles) == 2,
                   f"the success message all the same (exit status {status})")
        case.check(read(there) == b"the collector's own", "the graphic already there is kept")
        case.check(read(os.path.join(folder, "FD.gif")) ==
                   read(os.path.join(self.options.release, "FD.gif")),
                   "the release's graphic stays where it was")

    def deep_folder(self, name):
        """A folder path of more than 300 characters, in components that
        each stay well within the 255 of a name."""
        parts = [f"{name}-{i}-the-collector-keeps-quillark-deep-in-this-folder" for i in range(6)]
        return os.path.join(*parts)

    def loaded(self, case, folder, status):
        case.check(status == 0, f"exit status 0, the release loaded (got {status})")
        case.check(query(os.path.join(folder, "Quillark.mdb"),
                         "SELECT count(*) FROM Card WHERE Series = 'FD'") > 0,
                   "the Card rows of the release are in the database")
        left = sorted(os.listdir(folder))
        case.check(all(f not in left for f in RELEASE + ["FD.gif"]),
                   f"the data files and the graphic are gone from the folder (left: {left})")
        case.check(os.path.exists(os.path.join(folder, "Graphics", "Series", "FD.gif")),
                   "the graphic is in Graphics\\Series")

    def any_path_length(self):
        """A Quillark folder whose path is longer than 300 characters, run
        in the folder and named with -C from elsewhere."""
        case = Case("long-path", self.results)
        folder = self.folder(self.deep_folder(case.name))
        case.check(len(windows_path(folder)) > 300, f"the path has {len(windows_path(folder))} "
                   "characters")
        status, titles = self.run(case, folder, ["Return", "Return"])
        self.loaded(case, folder, status)

        case = Case("long-path-C", self.results)
        folder = self.folder(self.deep_folder(case.name))
        elsewhere = os.path.join(self.root, "long-path-program")
        os.makedirs(elsewhere)
        shutil.copy(self.options.program, os.path.join(elsewhere, "quillark-update.exe"))
        status, titles = self.drive(case, self.start(elsewhere, "-C", windows_path(folder)),
                                    ["Return", "Return"])
        self.loaded(case, folder, status)

    def same_words_as_linux(self):
        """Each ending of a run, run by the Linux build and then by the
        Windows build on the same folder: the same boxes (title, buttons,
        text) and the same reason lines, the folder's path written each
        platform's way."""
        def no_database(folder):
            os.remove(os.path.join(folder, "Quillark.mdb"))

        def not_a_database(folder):
            with open(os.path.join(folder, "Quillark.mdb"), "wb") as f:
                f.write(b"a letter to the collector, not a database\n" * 100)

        def missing_data_file(folder):
            os.remove(os.path.join(folder, "FDSpell.dat"))

        def graphic_there(folder):
            with open(os.path.join(folder, "Graphics", "Series", "FD.gif"), "wb") as f:
                f.write(b"the collector's own")

        def two_spellings(folder):
            os.rename(os.path.join(folder, "FDCard.dat"), os.path.join(folder, "fdcard.dat"))
            shutil.copy(os.path.join(folder, "fdcard.dat"), os.path.join(folder, "FDCARD.DAT"))

        endings = [  # name, how the folder differs, the answers (OK or Cancel)
            ("cancelled", None, [False]),
            ("loaded", None, [True, True]),
            ("no-database", no_database, [True, True]),
            ("not-a-database", not_a_database, [True, True]),
            ("missing-data-file", missing_data_file, [True, True]),
            ("graphic-there", graphic_there, [True, True]),
            ("two-spellings", two_spellings, [True, True]),
            ("being-written", None, [True, True]),
        ]
        for name, change, answers in endings:
            case = Case("same-words-" + name, self.results)
            folder = self.folder(case.name)
            # The Linux build runs on the folder it lies in, as the
            # Windows build does.
            shutil.copy(self.options.linux_program, os.path.join(folder, "quillark-update"))
            if change:
                change(folder)
            layout = folder + ".as-laid-out"
            shutil.copytree(folder, layout, symlinks=True)
            holding = name == "being-written"
            card = os.path.join(folder, "FDCard.dat")

            writer = open(card, "r+b") if holding else None
            try:
                linux = subprocess.run(
                    [os.path.join(folder, "quillark-update")], cwd=folder, capture_output=True, text=True,
                    input="".join("\n" if ok else "cancel\n" for ok in answers),
                    env={k: v for k, v in os.environ.items() if k not in ("DISPLAY",
                                                                           "WAYLAND_DISPLAY")},
                    timeout=TIMEOUT)
            finally:
                if writer:
                    writer.close()
            shutil.rmtree(folder)
            shutil.copytree(layout, folder, symlinks=True)

            holder = None
            if holding:
                holder = self.wine(self.options.hold_open, windows_path(card), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
                holder.stdout.readline()
            read = []
            try:
                status, _ = self.drive(case, self.start(folder),
                                       ["Return" if ok else "Escape" for ok in answers], read)
            finally:
                if holder:
                    holder.stdin.close()
                    holder.wait(TIMEOUT)

            def windows_form(text):
                return re.sub(re.escape(folder) + r"[^\s\"]*",
                              lambda path: windows_path(path.group(0)), text)

            expected_boxes = [windows_form(box) for box in console_boxes(linux.stdout)]
            case.check(read[:-1] == expected_boxes,
                       f"the boxes say what Linux's say: {read[:-1]!r} == {expected_boxes!r}")
            expected_reasons = [windows_form(line) for line in reason_lines(linux.stderr)]
            reasons = reason_lines(read[-1])
            case.check(reasons == expected_reasons,
                       f"the reasons are Linux's: {reasons!r} == {expected_reasons!r}")
            case.check(status == linux.returncode,
                       f"the exit status is Linux's ({status}, {linux.returncode})")

    def busy_pointer(self):
        """The hourglass over every window shown while the run is busy: the
        progress window, its bar and a box; the ordinary pointer over the
        boxes shown before and after."""
        case = Case("pointer", self.results)
        probe = self.wine(self.options.pointer_probe, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
        pointer = Pointer(self.display)
        shown = set()

        def over_box(name, wanted):
            case.check(probe.stdout.readline().strip() == name, f"the {name} box is shown")
            box = self.next_window(probe, shown)
            if box is None:
                return None
            shown.add(box)
            # Its text, each of its buttons (controls of their own) and its
            # face beside them, as the system places them.
            done = subprocess.run([self.options.wine, self.options.box_text, "--points"],
                                  env=self.display.env, capture_output=True, text=True,
                                  timeout=TIMEOUT)
            points = [line.split()[1:3] for line in done.stdout.splitlines()
                      if line.startswith("point: ")]
            case.check(len(points) >= 3, f"the {name} box's text, button and face are found")
            images = [pointer.at(int(x), int(y), wanted) for x, y in points]
            self.display.screenshot(os.path.join(self.options.artifacts, f"{case.name}-{name}.png"))
            self.display.answer(box, "Return")
            return all(wanted(image) for image in images)

        try:
            # The ordinary pointer is the one over the bare screen.
            self.display.xdotool("mousemove", "--sync", "1", "1")
            arrow = pointer.image()
            question = over_box("question", lambda image: image == arrow)
            words = probe.stdout.readline().split()
            case.check(len(words) == 5 and words[0] == "progress",
                       f"the progress window is shown ({words})")
            bar_x, bar_y, face_x, face_y = (int(w) for w in words[1:5])
            # The hourglass may be animated: it is any of the frames the
            # progress window shows, whose class pointer it is.
            hourglass = pointer.frames(face_x, face_y)
            bar = pointer.at(bar_x, bar_y, lambda image: image in hourglass) in hourglass
            self.display.screenshot(os.path.join(self.options.artifacts,
                                                 f"{case.name}-progress.png"))
            probe.stdin.write("\n")
            probe.stdin.flush()
            busy = over_box("busy", lambda image: image in hourglass)
            done = over_box("done", lambda image: image == arrow)
            probe.wait(TIMEOUT)
        finally:
            pointer.close()
            if probe.poll() is None:
                probe.kill()
        case.check(question, "the ordinary pointer over a box shown before the run works: its "
                   "text, its buttons and its face")
        case.check(arrow not in hourglass, "another pointer over the progress window")
        case.check(bar, "the hourglass over the progress bar as over its window")
        case.check(busy, "the hourglass over a box shown while the run is busy")
        case.check(done, "the ordinary pointer again over the box shown after")
        case.check(probe.returncode == 0, f"the probe ends well (exit status {probe.returncode})")

    def picker(self, case, program):
        """The folder picker `program` shows, photographed; None when none
        comes."""
        deadline = time.monotonic() + TIMEOUT
        while program.poll() is None and time.monotonic() < deadline:
            found = self.display.xdotool("search", "--onlyvisible", "--name",
                                         "^Choose the Quillark folder$")
            if found:
                time.sleep(0.7)  # drawn
                self.display.screenshot(os.path.join(self.options.artifacts,
                                                     f"{case.name}-picker.png"))
                return found[0]
            time.sleep(0.2)
        case.check(False, "the folder picker is shown")
        return None

    def type_into(self, picker, folder):
        """Types `folder` into `picker`'s name and presses Enter."""
        self.display.xdotool("windowactivate", "--sync", picker)
        self.display.xdotool("type", "--delay", "20", windows_path(folder))
        self.display.xdotool("key", "Return")

    def refused_in_picker(self, case, program, picker, folder, judge):
        """Types `folder`, which holds no database, into `picker`; the box
        refusing it (None when none shows) is photographed and given to
        `judge`, then answered. The picker offered again; None, the program
        killed, when the box or that picker does not show."""
        self.type_into(picker, folder)
        refusal = self.next_window(program, set())
        if refusal is not None:
            self.display.screenshot(os.path.join(self.options.artifacts,
                                                 f"{case.name}-refused.png"))
        judge(refusal)
        if refusal is None:
            program.kill()
            return None
        self.display.answer(refusal, "Return")
        picker = self.picker(case, program)
        if picker is None:
            program.kill()
        return picker

    def chooser_names_the_folder(self):
        """--choose-folder: Escape in the picker touches nothing; a folder
        without the database is refused and the picker shown again; a folder
        named there is the one the run loads, wherever the program lies."""
        case = Case("chooser", self.results)
        folder = self.folder(case.name)
        elsewhere = os.path.join(self.root, "chooser-program")
        os.makedirs(elsewhere)
        shutil.copy(self.options.program, os.path.join(elsewhere, "quillark-update.exe"))
        before = read(os.path.join(folder, "Quillark.mdb"))
        program = self.start(elsewhere, "--choose-folder")
        picker = self.picker(case, program)
        if picker is None:
            program.kill()
            return
        self.display.answer(picker, "Escape")
        status, titles = self.drive(case, program, [])
        case.check(status == 3 and read(os.path.join(folder, "Quillark.mdb")) == before,
                   f"Escape in the picker ends the run, nothing touched (exit status {status})")

        # A folder without the database is refused with the reason, and the
        # picker offered again.
        program = self.start(elsewhere, "--choose-folder")
        picker = self.picker(case, program)
        if picker is None:
            program.kill()
            return
        picker = self.refused_in_picker(
            case, program, picker, elsewhere,
            lambda refusal: case.check(
                refusal is not None and self.display.title(refusal) == BOX_TITLE,
                "a folder without the database is refused with a box saying why"))
        if picker is None:
            return
        self.type_into(picker, folder)
        status, titles = self.drive(case, program, ["Return", "Return"])
        case.check(status == 0, f"the folder typed in the picker is loaded (exit status {status})")
        case.check(query(os.path.join(folder, "Quillark.mdb"),
                         "SELECT count(*) FROM Series WHERE SeriesCD = 'FD'") == 1,
                   "the release went into the chosen folder's database")

    def chooser_at_the_picker_limit(self):
        """--choose-folder on the longest Quillark folder Wine's picker
        returns, chosen as a person would: a folder beside it without the
        database is refused, the picker comes back in the folder that holds
        both, and there the Quillark folder's own name is typed. The run
        loads the whole release, and its boxes, its records and its exit
        status are the Linux build's on the same folder. Wine's picker lists
        nothing in a folder whose path passes 259 characters, names that
        folder by its first 259, and a longer path typed in it ends the
        program (docs/platforms.md), so this is as deep as the picker goes
        there."""
        case = Case("chooser-limit", self.results)
        # The folders' paths: 258 characters for the Quillark folder, one
        # less than the 259 that Wine's picker keeps, and 257 for the one
        # beside it.
        holder = os.path.join(self.root, case.name)
        part = "the-collector-keeps-it-deep-in-this-folder"
        while len(windows_path(holder)) + 2 * len("\\" + part) < 258:
            holder = os.path.join(holder, part)
        holder = os.path.join(holder, "d" * (258 - len(windows_path(holder)) - 2 - len("quillark")))
        folder = self.folder(os.path.join(holder, "quillark"))
        refused = os.path.join(holder, "nothing")
        os.makedirs(refused)
        case.check(len(windows_path(folder)) == 258,
                   f"the folder's path has {len(windows_path(folder))} characters")
        shutil.copy(self.options.linux_program, os.path.join(folder, "quillark-update"))
        layout = holder + ".as-laid-out"
        shutil.copytree(holder, layout, symlinks=True)
        linux = subprocess.run(
            [os.path.join(folder, "quillark-update")], cwd=folder, capture_output=True, text=True,
            input="\n\n", timeout=TIMEOUT,
            env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
        linux_records = records(os.path.join(folder, "Quillark.mdb"))
        shutil.rmtree(holder)
        shutil.copytree(layout, holder, symlinks=True)

        elsewhere = os.path.join(self.root, "chooser-limit-program")
        os.makedirs(elsewhere)
        shutil.copy(self.options.program, os.path.join(elsewhere, "quillark-update.exe"))
        program = self.start(elsewhere, "--choose-folder")
        picker = self.picker(case, program)
        if picker is None:
            program.kill()
            return
        def named_whole(refusal):
            text = self.box_text() if refusal is not None else ""
            case.check(f"text: \"{windows_path(refused)}\" holds neither Quillark.mdb nor "
                       "Quillark.mde." in text,
                       f"the folder without the database is refused, named whole ({text!r})")

        picker = self.refused_in_picker(case, program, picker, refused, named_whole)
        if picker is None:
            return
        # A name alone is taken in the folder the picker shows.
        self.display.xdotool("windowactivate", "--sync", picker)
        self.display.xdotool("type", "--delay", "20", "quillark")
        self.display.xdotool("key", "Return")
        read = []
        status, _ = self.drive(case, program, ["Return", "Return"], read)
        self.loaded(case, folder, status)

        def windows_form(text):
            return re.sub(re.escape(folder) + r"[^\s\"]*",
                          lambda path: windows_path(path.group(0)), text)

        expected = [windows_form(box) for box in console_boxes(linux.stdout)]
        case.check(read[:-1] == expected, f"the boxes say what Linux's say: {read[:-1]!r} == "
                   f"{expected!r}")
        case.check(status == linux.returncode == 0,
                   f"the exit status is Linux's ({status}, {linux.returncode})")
        case.check(records(os.path.join(folder, "Quillark.mdb")) == linux_records,
                   "every record is the one the Linux build stored")

    def long_load_shows_progress(self):
        """A long Card load: the progress window shows while it loads and
        goes by itself before the success message. The run shows its
        progress at once and is held at half the Card file until the window
        has been looked at: the test's time, not the machine's."""
        case = Case("progress", self.results)
        folder = os.path.join(self.root, case.name)
        subprocess.run([self.options.generator, folder, "40000"], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copy(self.options.program, os.path.join(folder, "quillark-update.exe"))
        gate = os.path.join(self.root, f"{case.name}-go-on")
        program = subprocess.Popen(
            [self.options.wine, os.path.join(folder, "quillark-update.exe")], cwd=folder,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(self.display.env, QUILLARK_TEST_PROGRESS_HOLD=windows_path(gate),
                     QUILLARK_TEST_PROGRESS_HOLD_TABLE="Card"))
        question = self.next_window(program, set())
        if question is None:
            case.check(False, "the question is shown")
            program.kill()
            return
        self.display.answer(question, "Return")
        progress = self.next_window(program, {question})
        self.display.screenshot(os.path.join(self.options.artifacts, f"{case.name}-window.png"))
        case.check(progress is not None and program.poll() is None
                   and progress in self.display.boxes(), "the load waits while it is held")
        open(gate, "w").close()
        gone = progress is not None and self.gone(progress)
        case.check(gone, "a window shows while Card loads, and goes by itself")
        status, titles = self.drive(case, program, ["Return"])
        case.check(status == 0 and titles == [BOX_TITLE],
                   f"then the success message (exit status {status})")

    def next_window(self, program, seen):
        """The next visible window with the boxes' title that is not in
        `seen`; None when the program ends first."""
        deadline = time.monotonic() + TIMEOUT
        while program.poll() is None and time.monotonic() < deadline:
            fresh = [w for w in self.display.boxes() if w not in seen]
            if fresh:
                time.sleep(0.7)  # drawn
                return fresh[0]
            time.sleep(0.2)
        return None

    def gone(self, window):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if window not in self.display.boxes():
                return True
            time.sleep(0.2)
        return False

    def archive_unpacks_into_the_folder(self):
        """The collectors' archive, made by cpack, unpacked into a Quillark
        folder and run there."""
        case = Case("archive", self.results)
        made = subprocess.run([self.options.cpack], cwd=self.options.build, capture_output=True,
                              text=True)
        archive = os.path.join(self.options.build, self.options.archive)
        case.check(made.returncode == 0 and os.path.exists(archive),
                   f"cpack makes {self.options.archive} ({made.stderr.strip()!r})")
        if not os.path.exists(archive):
            return
        with zipfile.ZipFile(archive) as packed:
            names = sorted(packed.namelist())
            read_me = self.options.read_me
            readme = packed.read(read_me) if read_me in names else b""
            folder = os.path.join(self.root, case.name)
            os.makedirs(os.path.join(folder, "Graphics", "Series"))
            packed.extractall(folder)
        case.check(names == sorted(["quillark-update.exe", read_me, "FD.gif"] + RELEASE),
                   f"the program, the data files, the graphic and the read-me, at the top ({names})")
        case.check(readme.count(b"\r\n") > 0 and readme.count(b"\n") == readme.count(b"\r\n"),
                   "the read-me has Windows' line ends")
        case.check(all(words in readme for words in (
                       b"Keep a copy of your database first", b"What each message means",
                       b'"Unable to find data file', b"Nothing was changed", b"quillark-update.exe -C")),
                   "the read-me is the collectors' whole text: the copy first, the guide to the messages")
        make_database(os.path.join(folder, "Quillark.mdb"), self.options.sample)
        status, _ = self.run(case, folder, ["Return", "Return"])
        case.check(status == 0, f"the unpacked updater loads the release (exit status {status})")
        case.check(os.path.exists(os.path.join(folder, "Graphics", "Series", "FD.gif")),
                   "the graphic is in Graphics\\Series")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("program", "hold-open", "box-text", "pointer-probe", "linux-program", "desktop-tests", "generator", "release", "sample", "wine", "artifacts", "cpack",
                   "build", "archive", "read-me"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--only", nargs="+", metavar="CASE",
                        help="run only these cases (the Runner's method names)")
    options = parser.parse_args()
    display = Display()
    root = tempfile.mkdtemp(prefix="quillark-windows-")
    try:
        runner = Runner(options, display, root)
        if options.only is None or "desktop_tests" in options.only:
            runner.desktop_tests()
        for case in (runner.escape_cancels, runner.enter_loads_names_in_any_case,
                     runner.hidden_mdb_passed_over, runner.no_guess_between_spellings,
                     runner.non_ascii_folder,
                     runner.file_being_written_kept, runner.any_path_length,
                     runner.same_words_as_linux, runner.busy_pointer,
                     runner.graphic_never_replaced, runner.chooser_names_the_folder,
                     runner.chooser_at_the_picker_limit,
                     runner.long_load_shows_progress,
                     runner.archive_unpacks_into_the_folder):
            if options.only is None or case.__name__ in options.only:
                case()
    finally:
        display.close()
        shutil.rmtree(root, ignore_errors=True)
    passed = sum(runner.results)
    failed = len(runner.results) - passed
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
