#!/usr/bin/env python3
"""Fails when a Windows program of the build imports a call that names a
file by a narrow (ANSI) path, or any file-naming call of the C library:
those take no path past 260 characters and no name outside the ANSI code
page, where the program's own calls take every path in its extended-length
wide form.

    windows_imports_test.py PROGRAM.exe...
"""
import re
import sys

import pefile

# The system's calls that take a file or folder name, whose narrow forms
# end in "A".
NAMING_CALLS = {
    "CopyFile", "CopyFileEx", "CreateDirectory", "CreateDirectoryEx", "CreateFile",
    "CreateHardLink", "CreateSymbolicLink", "DeleteFile", "FindFirstFile", "FindFirstFileEx",
    "FindFirstChangeNotification", "GetCurrentDirectory", "GetDiskFreeSpace",
    "GetDiskFreeSpaceEx", "GetFileAttributes", "GetFileAttributesEx", "GetFullPathName",
    "GetLongPathName", "GetModuleFileName", "GetShortPathName", "GetTempFileName",
    "GetTempPath", "LoadLibrary", "LoadLibraryEx", "MoveFile", "MoveFileEx", "MoveFileWithProgress",
    "OpenFile", "RemoveDirectory", "ReplaceFile", "SearchPath", "SetCurrentDirectory",
    "SetFileAttributes", "GetFinalPathNameByHandle", "SHGetPathFromIDList",
    "SHGetPathFromIDListEx", "SHCreateItemFromParsingName",
}
NARROW = {name + "A" for name in NAMING_CALLS} | {"OpenFile", "_lopen", "_lcreat"}

# The C library's calls that name a file, narrow or wide: the wide ones are
# held to 260 characters as well.
C_LIBRARY = re.compile(
    r"^_?w?(fopen|fopen_s|freopen|open|sopen|sopen_s|creat|stat|stat32|stat64|stat64i32|"
    r"stati64|stat32i64|access|access_s|remove|rename|unlink|mkdir|rmdir|chdir|getcwd|"
    r"fullpath|findfirst|findfirst32|findfirst64|findfirsti64|findfirst64i32|chmod|utime|"
    r"utime32|utime64|tempnam|tmpnam|mktemp|fsopen|spawn.*|exec.*|system)$")


def naming_imports(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    found = []
    for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for call in library.imports:
            if call.name is None:
                continue
            name = call.name.decode()
            if name in NARROW or C_LIBRARY.match(name):
                found.append(f"{library.dll.decode()}!{name}")
    return found


def main():
    failed = False
    for program in sys.argv[1:]:
        found = naming_imports(program)
        if found:
            print(f"FAIL {program} imports calls that name files by a limited path: "
                  + ", ".join(sorted(found)))
            failed = True
        else:
            print(f"ok   {program}: every file-naming call it imports is wide and unlimited")
    return 1 if failed or len(sys.argv) < 2 else 0


if __name__ == "__main__":
    sys.exit(main())
