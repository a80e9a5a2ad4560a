#!/usr/bin/env bash
# instructions-a-row.sh BENCH MODE [ROWS]: the client's instructions a row in the fetch benchmark's MODE
# (rowset|fetch|getdata), counted by callgrind inside the client's fetch loop: a run of ROWS (default 100000)
# rows less a run of 1000, over the difference. PAGE sets the data source's page size (default 1000; "default"
# for the data source's own).
set -euo pipefail
bench=$1; mode=$2; rows=${3:-100000}; page=${PAGE:-1000}
out=$(mktemp -d)
count() {
  local n=$1
  rm -f "$out"/cg.*
  valgrind --tool=callgrind --trace-children=yes --toggle-collect='*FetchAll*' --callgrind-out-file="$out/cg.%p" \
    "$bench" --rows="$n" --rounds=1 --mode="$mode" --page-size="$page" >/dev/null 2>&1 || true
  # The client is the process whose collected count is not 0 (only it runs FetchAll).
  local best=0
  for f in "$out"/cg.*; do
    local t; t=$(grep -m1 '^totals:' "$f" | awk '{print $2}')
    [ -n "$t" ] && [ "$t" -gt "$best" ] && best=$t
  done
  echo "$best"
}
a=$(count "$rows"); b=$(count 1000)
echo "$mode page=$page: $(( (a - b) / (rows - 1000) )) instructions a row ($a - $b over $((rows - 1000)) rows)"
rm -rf "$out"
