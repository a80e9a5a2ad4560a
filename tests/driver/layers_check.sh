#!/usr/bin/env bash
# layers_check.sh NINJA AR BUILD_DIR SOURCE_DIR
# The layer checks of the build, run with the build tree's own commands on a scratch copy of the driver's folder:
# an object compiled from a file that reads a header of a folder above its own or beside it fails, naming the file
# and the header, whatever the include's spelling and through whatever header; a folder's library with a call of a
# function of such a folder, declared by hand, fails its link, naming the object and the function, and so does the
# build of the module's target alone (`ninja orvane_odbc`), although the module, which holds every folder, would
# link. The copy as it stands passes the compile and the link. Every output goes to the scratch folder, none to the
# build tree.
set -euo pipefail
ninja=$1 ar=$2 build=$3 root=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/src/driver
mkdir -p "$scratch/src" "$scratch/out"
cp -r "$root/driver" "$copy"
for entry in "$root"/*; do
  [ "${entry##*/}" = driver ] || ln -s "$entry" "$scratch/src/${entry##*/}"
done
# A header at the driver's top that includes a handle header, and a header of convert that is a link to one.
printf '#pragma once\n#include "driver/handles/CDiagRec.h"\n' >"$copy/LayerProbe.h"
ln -s ../handles/CDiagRec.h "$copy/convert/LayerLink.h"

# run WORD...: runs a command in the build tree, its messages in $scratch/log.
run() { (cd "$build" && "$@") >"$scratch/log" 2>&1; }
# words TARGET: the words of the build tree's command of TARGET, into the array `words`.
words() {
  local command
  command=$("$ninja" -C "$build" -t commands -s "$1")
  command=${command#: && }
  eval "words=(${command% && :})"
}

# compile SOURCE: compiles the copy's SOURCE (a path under the driver) with the build's command of its object,
# through the folder's check, the object into $scratch/out.
compile() {
  local source=$1 word previous="" rewritten=() found=""
  words "driver/CMakeFiles/orvane_${source%%/*}.dir/$source.o"
  for word in "${words[@]}"; do
    case $previous in -o | -MT) word=$scratch/out/${source##*/}.o ;; -MF) word=$scratch/out/${source##*/}.o.d ;; esac
    previous=$word
    case $word in
    "$root/driver" | "$root/driver/"*) word=$copy${word#"$root/driver"} found=1 ;;
    "-I$root") word=-I$scratch/src ;;
    esac
    rewritten+=("$word")
  done
  [ -n "$found" ] || { echo "FAIL: the command of driver/$source names no file of $root/driver"; exit 1; }
  run "${rewritten[@]}"
}

# link FOLDER OBJECT: links the folder's check program with OBJECT in place of its namesake in the folder's library.
link() {
  local folder=$1 word previous="" rewritten=() archive=""
  words "driver/orvane_${folder}_layer_link"
  for word in "${words[@]}"; do
    if [ "$previous" = -o ]; then
      word=$scratch/out/layer_link
    elif [ "${word##*/}" = "liborvane_$folder.a" ]; then
      archive=$scratch/out/${word##*/}
      [[ $word = /* ]] || word=$build/$word
      cp "$word" "$archive"
      "$ar" r "$archive" "$2"
      word=$archive
    fi
    previous=$word
    rewritten+=("$word")
  done
  [ -n "$archive" ] || { echo "FAIL: the link of the check of $folder names no liborvane_$folder.a"; exit 1; }
  run "${rewritten[@]}"
}

# build_module SOURCE: runs `ninja orvane_odbc` in $scratch/tree, the build tree's graph with the object of SOURCE (a
# path under the driver) compiled from the copy. The tree's files are links to the build tree's, but for the outputs
# that the build writes (absent, so that none is written through a link) and the build's logs (copies); the edges
# that configure the build tree again are left out, with the one that stands for the files they read (a phony edge
# without inputs, whose outputs, the cache among them, the tree does not have: its files would all be out of date).
build_module() {
  local source=$1 tree=$scratch/tree input line output
  local object="driver/CMakeFiles/orvane_${source%%/*}.dir/$source.o"
  rm -rf "$tree"
  mkdir -p "$tree/CMakeFiles"
  cp "$build/CMakeFiles/rules.ninja" "$tree/CMakeFiles/"
  cp "$build/.ninja_log" "$build/.ninja_deps" "$tree/"
  if ! awk -v edge="build $object: " -v source=" $root/driver/$source " -v copy=" $copy/$source " '
    /^build / { skip = index($0, ": RERUN_CMAKE ") || index($0, ": VERIFY_GLOBS ") || / CMakeCache\.txt .*: phony$/ }
    skip { skip = $0 != ""; next }
    index($0, edge) == 1 && (at = index($0, source)) {
      $0 = substr($0, 1, at - 1) copy substr($0, at + length(source))
      found = 1
    }
    { print }
    END { exit !found }' "$build/build.ninja" >"$tree/build.ninja"; then
    echo "FAIL: the build tree's manifest has no edge of $object from driver/$source"
    exit 1
  fi
  while IFS= read -r input; do
    case $input in /*) continue ;; esac
    [ -f "$build/$input" ] || continue
    mkdir -p "$tree/$(dirname "$input")"
    ln -s "$build/$input" "$tree/$input"
  done < <("$ninja" -C "$build" -t inputs orvane_odbc)
  rm -f "$tree/$object"
  # Each edge the build runs describes itself by its output, last.
  while IFS= read -r line; do
    case $line in "ninja: "*) continue ;; esac
    output=${line##* }
    case $output in
    */*) [ ! -L "$tree/$output" ] || rm "$tree/$output" ;;
    *) echo "FAIL: the build of orvane_odbc runs '$line', which names no output of the tree"; exit 1 ;;
    esac
  done < <(NINJA_STATUS="" "$ninja" -C "$tree" -n orvane_odbc)
  run "$ninja" -C "$tree" orvane_odbc
}

compile convert/CRowForm.cpp || { cat "$scratch/log"; echo "FAIL: the copy's convert/CRowForm.cpp fails its compile"; exit 1; }
link convert "$scratch/out/CRowForm.cpp.o" || { cat "$scratch/log"; echo "FAIL: the copy's convert fails its link"; exit 1; }

fails=0
# fail MESSAGE: shows the log and counts a failure.
fail() {
  cat "$scratch/log"
  echo "FAIL: $1"
  fails=$((fails + 1))
}

# Each row: the file that gets the line, the object compiled, the line, and the header the failure names as reached
# (a header of a folder above the object's, or of a sibling).
while IFS='|' read -r file object line header; do
  printf '%s\n' "$line" >>"$copy/$file"
  if compile "$object"; then
    fail "driver/$object passed with '$line' in driver/$file"
  elif ! grep -qF "driver/$object reaches $header" "$scratch/log"; then
    fail "the failure of driver/$object with '$line' in driver/$file does not name $header"
  fi
  cp "$root/driver/$file" "$copy/$file"
done <<'ROWS'
convert/CRowForm.cpp|convert/CRowForm.cpp|#include "driver/handles/CDiagRec.h"|driver/handles/CDiagRec.h
convert/CRowForm.cpp|convert/CRowForm.cpp|#include "../handles/CDiagRec.h"|driver/handles/CDiagRec.h
convert/CRowForm.cpp|convert/CRowForm.cpp|#include <driver/handles/CDiagRec.h>|driver/handles/CDiagRec.h
convert/CRowForm.cpp|convert/CRowForm.cpp|#include "driver/LayerProbe.h"|driver/handles/CDiagRec.h
convert/CRowForm.cpp|convert/CRowForm.cpp|#include "LayerLink.h"|driver/handles/CDiagRec.h
convert/CRowForm.h|convert/CRowForm.cpp|#include "driver/wire/CBuffer.h"|driver/wire/CBuffer.h
wire/CBulkPayload.cpp|wire/CBulkPayload.cpp|#include "driver/datasource/ConnectionSettings.h"|driver/datasource/ConnectionSettings.h
datasource/ConnectionSettings.cpp|datasource/ConnectionSettings.cpp|#include "driver/result/Cursor.h"|driver/result/Cursor.h
result/Cursor.cpp|result/Cursor.cpp|#include "driver/handles/CSQLHandle.h"|driver/handles/CSQLHandle.h
handles/OpenResult.cpp|handles/OpenResult.cpp|#include "driver/catalog/CatalogResults.h"|driver/catalog/CatalogResults.h
catalog/CDriverInfo.cpp|catalog/CDriverInfo.cpp|#include "driver/api/ODBCEntry.h"|driver/api/ODBCEntry.h
ROWS

# Each row: the file that gets the lines (escapes as printf's %b reads them), a call of a function of a folder above
# or of a sibling, declared by hand with no include of its folder, the function the link failure names, and "module"
# when `ninja orvane_odbc` alone is to refuse it as well (one row: that build compiles the object again and links the
# checks of its folder and of those above).
while IFS='|' read -r file lines function module; do
  printf '%b\n' "$lines" >>"$copy/$file"
  object=$scratch/out/${file##*/}.o
  folder=${file%%/*}
  if ! compile "$file"; then
    fail "driver/$file with a call declared by hand fails its compile"
  elif link "$folder" "$object"; then
    fail "the library of $folder with a call of $function in driver/$file passed its link"
  elif ! grep -q "${file##*/}.*undefined reference to .$function" "$scratch/log"; then
    fail "the link failure of $folder with a call in driver/$file does not name it and $function"
  fi
  if [ -n "$module" ]; then
    if build_module "$file"; then
      fail "ninja orvane_odbc passed with a call of $function in driver/$file"
    elif ! grep -q "^FAILED: driver/orvane_${folder}_layer_link *\$" "$scratch/log" ||
      ! grep -q "${file##*/}.*undefined reference to .$function" "$scratch/log"; then
      fail "ninja orvane_odbc with a call in driver/$file fails, not in the check of $folder naming it and $function"
    fi
  fi
  cp "$root/driver/$file" "$copy/$file"
done <<'ROWS'
convert/CRowForm.cpp|#include <cstddef>\n#include <cstdint>\nstruct AttributeEntry;\nstruct AttributeValue;\nAttributeValue* FindAttributeEntry(AttributeEntry* entries, size_t count, int32_t identifier);\nvoid CallUpward();\nvoid CallUpward() { FindAttributeEntry(nullptr, 0, 0); }|FindAttributeEntry(
datasource/ConnectionSettings.cpp|namespace ServerRequest {\nstd::vector<corv::VString> Goodbyes();\n}\nvoid CallUpward();\nvoid CallUpward() { ServerRequest::Goodbyes(); }|ServerRequest::Goodbyes|module
ROWS

[ "$fails" -eq 0 ] && echo "the build refuses every header read and every call that runs up the driver's layers"
exit "$fails"
