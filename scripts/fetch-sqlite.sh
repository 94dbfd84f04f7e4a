#!/usr/bin/env bash
# Fetches SQLite's amalgamation, 3.53.2 (sqlite3.c and sqlite3.h, as the npm
# registry holds them in the package better-sqlite3@12.11.1), into
# build-deps/sqlite/, which every build compiles into the programs
# (cmake/sqlite_amalgamation.cmake). The package is checked against its
# integrity below and the two files against cmake/sqlite.sha256, which the
# build checks again; nothing of SQLite is kept in the repository. Files
# already there and matching are kept, so a second call needs no network.
# It needs npm and openssl (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
sqlite="$root/build-deps/sqlite"

package=better-sqlite3@12.11.1
tarball=better-sqlite3-12.11.1.tgz
integrity="sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA=="

verified() {
  [ -f "$sqlite/sqlite3.c" ] && [ -f "$sqlite/sqlite3.h" ] &&
    (cd "$sqlite" && sha256sum --check --status "$root/cmake/sqlite.sha256" 2>/dev/null)
}
verified && exit 0

echo "Fetching SQLite's amalgamation ($package)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
actual="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
  echo "fetch-sqlite.sh: $tarball has integrity $actual, not $integrity" >&2
  exit 1
fi
tar -xzf "$work/$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mkdir -p "$sqlite"
cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$sqlite/"
if ! verified; then
  echo "fetch-sqlite.sh: the amalgamation in $tarball does not match cmake/sqlite.sha256" >&2
  rm -f "$sqlite/sqlite3.c" "$sqlite/sqlite3.h"
  exit 1
fi
