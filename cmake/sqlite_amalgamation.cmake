# SQLite compiled into the programs from its amalgamation, on every
# platform: scripts/fetch-sqlite.sh (which scripts/install-deps.sh and
# scripts/build-windows.sh run) fetches the two files into build-deps/sqlite/,
# or QUILLARK_SQLITE_DIR names another folder holding them; they are checked
# here again against cmake/sqlite.sha256, so that a build never compiles
# other bytes than those the sums name.
#
# The target stands in for pkg-config's PkgConfig::SQLITE3, so every library
# links it by the same name on every platform.
set(QUILLARK_SQLITE_DIR "${PROJECT_SOURCE_DIR}/build-deps/sqlite" CACHE PATH "The folder holding SQLite's sqlite3.c and sqlite3.h")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/sqlite.sha256" sqlite_sums)
foreach(line IN LISTS sqlite_sums)
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
  set(sum "${CMAKE_MATCH_1}")
  set(file "${QUILLARK_SQLITE_DIR}/${CMAKE_MATCH_2}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file}: run scripts/install-deps.sh, which fetches SQLite")
  endif()
  file(SHA256 "${file}" actual)
  if(NOT actual STREQUAL sum)
    message(FATAL_ERROR "${file} has SHA-256 ${actual}, not ${sum}")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/sqlite.sha256")

add_library(quillark_sqlite3 STATIC "${QUILLARK_SQLITE_DIR}/sqlite3.c")
target_include_directories(quillark_sqlite3 SYSTEM PUBLIC "${QUILLARK_SQLITE_DIR}")
# SQLite's own code is not held to this project's warnings, nor built under
# the sanitizers of a sanitizer build (the engine's calls into it are), and
# it is optimised in every build type, as a system library would be: the
# tests of a Debug build would otherwise spend their time in it.
target_compile_options(quillark_sqlite3 PRIVATE -w -g0
  $<$<BOOL:${QUILLARK_SANITIZE}>:-fno-sanitize=all>
  $<$<NOT:$<CONFIG:Release>>:-O2>)
# The behaviour the updater and its tests rely on: serialized use from any
# thread (the engine opens its connections without their mutex), foreign
# keys off until asked for, double-quoted literals accepted unless a
# connection turns them off (the engine does; test fixtures and sample SQL
# use them), URI file names, temporary tables in files unless asked
# otherwise, the limits and functions Debian's build has.
target_compile_definitions(quillark_sqlite3 PUBLIC
  SQLITE_THREADSAFE=1
  SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_USE_URI=1
  SQLITE_TEMP_STORE=1
  SQLITE_MAX_VARIABLE_NUMBER=250000
  SQLITE_ENABLE_COLUMN_METADATA=1
  SQLITE_ENABLE_MATH_FUNCTIONS=1)
# And what costs speed without serving the program left out, each of which
# Debian's build has or SQLite has by default: memory statistics (taken on
# every allocation; the program also turns them off when it starts SQLite,
# docs/performance.md), the deprecated calls, shared cache, progress
# callbacks, the limit on expression depth, and LIKE matching blobs; and
# not Debian's SQLITE_SECURE_DELETE (erasing freed content costs every edit
# and serves nothing here: a release's fields are public, and nothing of the
# collection is deleted) nor its SQLITE_OMIT_LOOKASIDE (each connection's
# lookaside serves SQLite's small allocations without malloc). Temporary
# space on the stack (alloca) rather than the heap.
target_compile_definitions(quillark_sqlite3 PRIVATE
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_DEPRECATED
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_OMIT_PROGRESS_CALLBACK
  SQLITE_MAX_EXPR_DEPTH=0
  SQLITE_LIKE_DOESNT_MATCH_BLOBS=1
  SQLITE_USE_ALLOCA)
if(WIN32)
  # Only the wide calls of Windows, which take a path of any length: SQLite
  # would otherwise link the narrow ones too, for systems before NT.
  target_compile_definitions(quillark_sqlite3 PRIVATE SQLITE_WIN32_NO_ANSI)
else()
  # What the C library has, as Debian's build of SQLite finds it: without
  # these, SQLite syncs with fsync where fdatasync does, sleeps in a busy
  # wait by whole seconds, and keeps a size before each allocation.
  target_compile_definitions(quillark_sqlite3 PRIVATE
    HAVE_FDATASYNC=1 HAVE_USLEEP=1 HAVE_NANOSLEEP=1 HAVE_LOCALTIME_R=1 HAVE_GMTIME_R=1
    HAVE_POSIX_FALLOCATE=1 HAVE_MALLOC_H=1 HAVE_MALLOC_USABLE_SIZE=1 HAVE_STRCHRNUL=1
    HAVE_ISNAN=1 HAVE_FCHOWN=1 HAVE_READLINK=1 HAVE_LSTAT=1 HAVE_UTIME=1 HAVE_STRERROR_R=1)
  find_package(Threads REQUIRED)
  target_link_libraries(quillark_sqlite3 PUBLIC m ${CMAKE_DL_LIBS} Threads::Threads)
endif()
add_library(PkgConfig::SQLITE3 ALIAS quillark_sqlite3)
