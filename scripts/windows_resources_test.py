#!/usr/bin/env python3
"""Reads back what quillark-update.exe carries for Windows, and fails on the
first thing amiss: its version record, its icon, its manifest, its subsystem
and the libraries it needs.

    windows_resources_test.py PATH/quillark-update.exe VERSION
"""
import struct
import sys

import pefile

# The libraries every Windows has; anything else would have to be shipped
# beside the program.
SYSTEM_LIBRARIES = {"comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                    "ole32.dll", "shell32.dll", "user32.dll", "advapi32.dll"}


def strings_of(pe):
    found = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    found[key.decode()] = value.decode()
    return found


def resources_of(pe, kind):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == kind:
            return [language for name in entry.directory.entries
                    for language in name.directory.entries]
    return []


def data_of(pe, resource):
    return pe.get_data(resource.data.struct.OffsetToData, resource.data.struct.Size)


def main():
    path, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    failures = []

    def check(condition, what):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            failures.append(what)

    strings = strings_of(pe)
    check(strings.get("ProductName") == "Quillark Update",
          f"ProductName is \"Quillark Update\" (found {strings.get('ProductName')!r})")
    check(strings.get("FileVersion") == version,
          f"FileVersion is {version} (found {strings.get('FileVersion')!r})")
    check(strings.get("ProductVersion") == version,
          f"ProductVersion is {version} (found {strings.get('ProductVersion')!r})")
    check(bool(strings.get("FileDescription")), "a FileDescription is given")
    major, minor = (int(part) for part in version.split(".")[:2])
    fixed = pe.VS_FIXEDFILEINFO[0]
    check(fixed.FileVersionMS == (major << 16 | minor) and fixed.FileVersionLS == 0,
          f"the numeric file version is {major}.{minor}.0.0")

    groups = resources_of(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    check(len(groups) == 1, "one icon group")
    if groups:
        header = data_of(pe, groups[0])
        _, kind, count = struct.unpack_from("<HHH", header)
        # Each entry: width, height (0 for 256), colours, reserved, planes,
        # bit count, size, id.
        sizes = sorted(header[6 + 14 * i] or 256 for i in range(count))
        check(kind == 1 and {16, 32, 48, 256} <= set(sizes),
              f"the icon has the 16, 32, 48 and 256 pixel images (found {sizes})")
        icons = resources_of(pe, pefile.RESOURCE_TYPE["RT_ICON"])
        check(len(icons) == count, "every image of the icon is there")

    manifests = resources_of(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    manifest = data_of(pe, manifests[0]).decode() if manifests else ""
    check('level="asInvoker"' in manifest,
          "the manifest asks for the user's own rights, not an administrator's")

    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "a program of the GUI subsystem")
    needed = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    check(needed <= SYSTEM_LIBRARIES,
          f"only system libraries are needed (also: {sorted(needed - SYSTEM_LIBRARIES)})")

    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
