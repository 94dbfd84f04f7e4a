#!/usr/bin/env bash
# Installs what the updater needs, builds the programs alone (no tests), lays
# out a sample Quillark folder in build/sample/Quillark (a sample collection
# database, the Fifth Dawn release files, the updater itself) and runs the
# updater there, showing the database before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DQUILLARK_TESTS=OFF

folder="build/sample/Quillark"
rm -rf "$folder"
mkdir -p "$folder/Graphics/Series"
sqlite3 "$folder/Quillark.mdb" < sample/schema.sql
sqlite3 "$folder/Quillark.mdb" < sample/collection.sql
# The release files as the collector's archive carries them, packed by the
# build from sample/release.
cp build/release/files/FD*.dat build/release/files/FD.gif "$folder/"
cp build/quillark-update "$folder/"

show() {
  echo "--- $1"
  sqlite3 -header -column "$folder/Quillark.mdb" "$2"
}
report() {
  show "Ironfist Crusher and the first Onslaught numbers" \
    "SELECT Series, Title, EncNbr, Quantity FROM Card WHERE EncNbr IN (38000, 38001, 38042, 38043) OR Title = 'Ironfist Crusher' ORDER BY EncNbr;"
  show "Series" "SELECT SeriesCD, SeriesName, LegalE, LegalS, SortOrder FROM Series ORDER BY SortOrder;"
  show "Goals" "SELECT GoalID, Description, SortOrder FROM Goal ORDER BY GoalID;"
  show "Fifth Dawn cards" "SELECT Title, EncNbr, Rarity, Price, Quantity FROM Card WHERE Series = 'FD' ORDER BY EncNbr;"
  echo "--- Files in $folder"
  (cd "$folder" && find . -type f | sort)
}

echo "=== The sample Quillark folder before the update"
report
echo
echo "=== Running $folder/quillark-update (press Enter to answer OK)"
status=0
(cd "$folder" && ./quillark-update) || status=$?
echo "=== quillark-update exited with status $status"
echo
echo "=== The sample Quillark folder after the update"
report
