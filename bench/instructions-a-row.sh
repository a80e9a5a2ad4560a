#!/usr/bin/env bash
# instructions-a-row.sh BENCH [CASE] [ROWS]: the client's instructions a row in the fetch benchmark, counted by
# callgrind inside the client's measured work (the functions FetchAll*: the driver's fetch loop and the floors'
# loops): a run of ROWS (default 100000) rows less a run of 1000, over the difference. CASE is decode, wire,
# manager, rowset, fetch, getdata or getdata-text (SQLGetData with the double read as text), or "all" (the
# default): every case, each against the wire and decode floors, the driver manager's share of SQLGetData apart,
# and the targets beside them. PAGE sets the data source's page size: "default" (the default: the data source's
# own, at which the targets stand) or a number of rows.
#
# It needs valgrind (the Debian package "valgrind": apt-get install valgrind); it installs nothing itself.
set -euo pipefail
if ! command -v valgrind >/dev/null 2>&1; then
  echo "instructions-a-row.sh: valgrind is not installed; it is the Debian package valgrind (apt-get install valgrind)" >&2
  exit 2
fi
bench=$1; which=${2:-all}; rows=${3:-100000}; page=${PAGE:-default}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The collected instructions of one run of CASE on N rows.
count() {
  local mode=$1 n=$2
  rm -f "$out"/cg.*
  valgrind --tool=callgrind --trace-children=yes --toggle-collect='*FetchAll*' --callgrind-out-file="$out/cg.%p" \
    "$bench" --rows="$n" --rounds=1 --floor-passes=1 --mode="$mode" --page-size="$page" >/dev/null 2>&1 || true
  # The client is the process whose collected count is not 0 (only it runs the measured work).
  local best=0
  for f in "$out"/cg.*; do
    local t; t=$(grep -m1 '^totals:' "$f" | awk '{print $2}')
    [ -n "$t" ] && [ "$t" -gt "$best" ] && best=$t
  done
  echo "$best"
}

# The instructions a row of CASE.
per_row() {
  local a b
  a=$(count "$1" "$rows"); b=$(count "$1" 1000)
  if [ "$a" -eq 0 ] || [ "$b" -eq 0 ]; then
    echo "instructions-a-row.sh: the $1 case counted nothing (did it run?)" >&2
    exit 1
  fi
  echo $(( (a - b) / (rows - 1000) ))
}

if [ "$which" != all ]; then
  echo "$which page=$page: $(per_row "$which") instructions a row (over $((rows - 1000)) rows)"
  exit 0
fi

declare -A n
for mode in decode wire manager rowset fetch getdata getdata-text; do
  n[$mode]=$(per_row "$mode")
done
awk -v page="$page" -v rows="$rows" -v decode="${n[decode]}" -v wire="${n[wire]}" -v manager="${n[manager]}" \
    -v rowset="${n[rowset]}" -v fetch="${n[fetch]}" -v getdata="${n[getdata]}" -v gettext="${n[getdata-text]}" 'BEGIN {
  printf "Client instructions a row (callgrind, %d rows less 1000; page size %s)\n", rows, page
  printf "%-18s %10s %8s %8s %10s\n", "case", "instr/row", "x wire", "x decode", "target"
  printf "%-18s %10d %7.2fx %8s %10s\n", "decode-limit", decode, decode / wire, "-", ""
  printf "%-18s %10d %8s %7.2fx %10s\n", "wire-limit", wire, "-", wire / decode, ""
  printf "%-18s %10d %7.2fx %7.2fx %10s\n", "manager-limit", manager, manager / wire, manager / decode, ""
  split("rowset of 100|SQLFetch, one row|SQLGetData", names, "|")
  value[1] = rowset; value[2] = fetch; value[3] = getdata
  target[1] = 1000; target[2] = 1400; target[3] = 3200
  for (i = 1; i <= 3; ++i) {
    verdict = page == "default" ? (value[i] <= target[i] ? "met" : "missed") : "(at the default page size)"
    printf "%-18s %10d %7.2fx %7.2fx %10s %s\n", names[i], value[i], value[i] / wire, value[i] / decode,
           "<= " target[i], verdict
  }
  printf "%-18s %10d %7.2fx %7.2fx\n", "SQLGetData, text", gettext, gettext / wire, gettext / decode
  rest = getdata - manager
  printf "  of SQLGetData: the driver manager %d (%.0f%%); the rest %d, %.2fx the wire floor, %.2fx the decode floor\n",
         manager, 100 * manager / getdata, rest, rest / wire, rest / decode
}'
