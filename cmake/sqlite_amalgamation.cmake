# SQLite compiled into the program from its amalgamation, where no system
# library is at hand (the Windows build). scripts/build-windows.sh fetches
# the two files and names their folder in QUILLARK_SQLITE_DIR; they are
# checked here again, so that a build never compiles other bytes than those
# the sums name.
#
# The target stands in for pkg-config's PkgConfig::SQLITE3, so every library
# links it by the same name on every platform.
set(QUILLARK_SQLITE_DIR "" CACHE PATH "The folder holding SQLite's sqlite3.c and sqlite3.h")
set(sqlite_sums
  sqlite3.c 60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
  sqlite3.h 9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e)
while(sqlite_sums)
  list(POP_FRONT sqlite_sums name sum)
  set(file "${QUILLARK_SQLITE_DIR}/${name}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file}: run scripts/build-windows.sh, which fetches SQLite")
  endif()
  file(SHA256 "${file}" actual)
  if(NOT actual STREQUAL sum)
    message(FATAL_ERROR "${file} has SHA-256 ${actual}, not ${sum}")
  endif()
endwhile()

add_library(quillark_sqlite3 STATIC "${QUILLARK_SQLITE_DIR}/sqlite3.c")
target_include_directories(quillark_sqlite3 SYSTEM PUBLIC "${QUILLARK_SQLITE_DIR}")
# SQLite's own code is not held to this project's warnings.
target_compile_options(quillark_sqlite3 PRIVATE -w)
# The behaviour the updater and its tests rely on, as Debian's library has
# it: serialized use from any thread, foreign keys off until asked for,
# double-quoted literals accepted unless a connection turns them off (the
# engine does; test fixtures and sample SQL use them), URI file names, and
# the limits of Debian's build. Not Debian's SQLITE_SECURE_DELETE: erasing
# freed content costs every edit and serves nothing here (a release's
# fields are public, and nothing of the collection is deleted).
target_compile_definitions(quillark_sqlite3 PUBLIC
  SQLITE_THREADSAFE=1
  SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_USE_URI=1
  SQLITE_TEMP_STORE=1
  SQLITE_MAX_VARIABLE_NUMBER=250000
  SQLITE_ENABLE_COLUMN_METADATA=1
  SQLITE_ENABLE_MATH_FUNCTIONS=1
  SQLITE_LIKE_DOESNT_MATCH_BLOBS=1)
# Only the wide calls of Windows, which take a path of any length: SQLite
# would otherwise link the narrow ones too, for systems before NT.
target_compile_definitions(quillark_sqlite3 PRIVATE SQLITE_WIN32_NO_ANSI)
add_library(PkgConfig::SQLITE3 ALIAS quillark_sqlite3)
