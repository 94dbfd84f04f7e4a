#!/usr/bin/env bash
# Checks the habits that keep the code base in order, failing with one plain
# line per finding:
#   1. every C++ file is formatted as .clang-format says;
#   2. includes point one way: update -> datafiles -> database -> base and
#      update, datafiles -> shell -> base; nothing upward, and the engine
#      never reaches the platform (tests and test helpers may use every
#      layer);
#   3. the engine's internals (database/internal/) are included by the
#      engine and its tests alone, never by a public header of the engine,
#      so every client (the updater, the tool, the test helpers) stays on
#      its public API.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0

unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format-14 --dry-run 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: warning' | cut -d: -f1 | sort -u || true)
for file in $unformatted; do
  echo "check-house: $file is not formatted (clang-format-14 -i $file)"
  failed=1
done

# The layers each folder must not include, production files only.
declare -A upward=(
  [base]="shell database datafiles update tools"
  [shell]="database datafiles update tools"
  [database]="shell datafiles update tools"
  [datafiles]="update tools"
  [update]="tools"
)
for folder in "${!upward[@]}"; do
  for above in ${upward[$folder]}; do
    while IFS= read -r hit; do
      [ -n "$hit" ] || continue
      echo "check-house: $hit includes from $above/, above $folder/"
      failed=1
    done < <(git ls-files "$folder/*.cpp" "$folder/*.h" | grep -v '/tests/' |
      xargs -r grep -Hn "#include \"$above/" || true)
  done
done

while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  echo "check-house: $hit includes the engine's internals (database/internal/) from outside the engine"
  failed=1
done < <(git ls-files '*.cpp' '*.h' '*.c' '*.cc' | grep -v '^database/' |
  xargs -r grep -Hn '#include "database/internal/' || true)
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  echo "check-house: $hit, a public header of the engine, includes its internals"
  failed=1
done < <(git ls-files 'database/*.h' | grep -v -e '^database/internal/' -e '/tests/' |
  xargs -r grep -Hn '#include "database/internal/' || true)

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "check-house: formatting, include direction and the engine's internals are in order"
