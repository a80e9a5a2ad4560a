#!/usr/bin/env bash
# layers_check.sh CMAKE CHECK_SCRIPT DRIVER_FOLDER LAYER_TABLE
# The layer check of the build, run on a scratch copy of the driver's sources: the sources as they stand pass, and
# an include that runs upward, added to a copy, fails the check with the include named.
set -euo pipefail
cmake=$1 check=$2 driver=$3 table=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$driver" "$scratch/driver"

run_check() { "$cmake" -DDRIVER="$scratch/driver" -DTABLE="$table" -P "$check" >"$scratch/out" 2>&1; }

run_check || { cat "$scratch/out"; echo "FAIL: the driver's own includes do not pass the check"; exit 1; }

fails=0
# Each row: the file that gets the include, and the header it includes, from a layer above its own.
while read -r file header; do
  cp "$driver/$file" "$scratch/driver/$file"
  printf '#include "%s"\n' "$header" >>"$scratch/driver/$file"
  if run_check; then
    echo "FAIL: driver/$file including $header passed the check"
    fails=$((fails + 1))
  elif ! grep -q "driver/$file includes $header" "$scratch/out"; then
    cat "$scratch/out"
    echo "FAIL: the check of driver/$file including $header does not name the include"
    fails=$((fails + 1))
  fi
  cp "$driver/$file" "$scratch/driver/$file"
done <<'ROWS'
result/Cursor.cpp driver/handles/CSQLHandle.h
convert/CSQLParser.h driver/wire/ServerChannel.h
wire/ServerChannel.cpp driver/datasource/ConnectionSettings.h
handles/CHStatement.cpp driver/catalog/CatalogResults.h
catalog/CatalogResults.cpp driver/api/ODBCEntry.h
ROWS
[ "$fails" -eq 0 ] && echo "the layer check refuses every include that runs upward"
exit "$fails"
