#!/usr/bin/env bash
# demo.sh [--driver FILE] [--work DIR] [--preload LIB] [--expect FILE]: starts the protocol test server over
# the sample database (demo/sample.sql), registers the driver and a data source for the iODBC driver manager
# in files under the work folder, runs the demo's queries (demo/queries.sql) through iodbctest and prints
# each query with its results; the server is stopped when the script ends.
#   --driver FILE  the driver module (default: the Release build's, build/release/driver/liborvane_odbc.so)
#   --work DIR     where the ini files and iodbctest's output go (default: build/demo)
#   --preload LIB  the sanitizer runtime an instrumented driver needs in iodbctest
#   --expect FILE  compares the results with FILE (the printed lines, blanks around the column separators and
#                  separator rows left out; "#" lines are comments) and fails on a difference
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
driver=$root/build/release/driver/liborvane_odbc.so
work=$root/build/demo
preload=
expect=
while [ $# -gt 0 ]; do
  case $1 in
    --driver) driver=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --preload) preload=$2; shift 2 ;;
    --expect) expect=$2; shift 2 ;;
    *) echo "demo.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

iodbctest=$(command -v iodbctest) || {
  echo "demo.sh: iodbctest is missing (package iodbc): run scripts/install-deps.sh" >&2
  exit 1
}
if [ ! -f "$driver" ]; then
  echo "demo.sh: no driver at $driver: build it first (scripts/main.sh does)" >&2
  exit 1
fi
driver=$(realpath "$driver")
mkdir -p "$work"
work=$(realpath "$work")

source "$root/scripts/lib/server-dsn.sh"
trap dsn_stop_server EXIT
dsn_start_server "$work" --init-sql "$root/demo/sample.sql" --max-lifetime 600
dsn_write_ini "$work" "$driver" orvanedemo

# iodbctest calls the driver manager's narrow functions, which convert the queries' text into the driver's wide
# characters by the locale's character set: in a locale of another set than UTF-8 (the C locale among them) a query's
# text ends at its first byte beyond ASCII, so iodbctest runs in a UTF-8 locale, the host's when it is one. The check
# reads the results in one locale whatever the host's is (dates are written in its style).
if [ -n "$expect" ] || [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi

rm -f "$work/demo.diff"
grep -v -e '^--' -e '^[[:space:]]*$' "$root/demo/queries.sql" >"$work/queries.txt"
echo "Orvane ODBC demo: driver $driver"
echo "test server on 127.0.0.1:$DSN_PORT over demo/sample.sql; data source orvanedemo in $ODBCINI"
echo
dsn_run_client "$preload" "$iodbctest" "DSN=orvanedemo;UID=demo" <"$work/queries.txt" >"$work/iodbctest.out" 2>&1 || {
  cat "$work/iodbctest.out"
  echo "demo.sh: iodbctest failed" >&2
  exit 1
}
# iodbctest prompts "SQL>" before each line it reads: each prompt gets the query it was given.
awk 'NR == FNR { query[++count] = $0; next }
     /^SQL>/ { rest = substr($0, 5); if (++asked <= count) { print "SQL> " query[asked] }
               if (rest != "") print rest; next }
     { print }' "$work/queries.txt" "$work/iodbctest.out" | tee "$work/demo.out"

if [ -n "$expect" ]; then
  # iodbctest pads each column to its display width and fills a NULL's with "*": the comparison drops the
  # padding, the separator rows and the program's banner (the lines before its first prompt), and reads a cell
  # of stars as NULL.
  normalise() {
    awk -F '|' -v OFS='|' \
        '/^SQL>/ { started = 1 }
         !started || /^-+(\+-+)*$/ { next }
         { for (i = 1; i <= NF; ++i) { gsub(/^[ \t]+|[ \t]+$/, "", $i); if ($i ~ /^\*+$/) $i = "NULL" }
           if ($0 != "") print }'
  }
  if ! diff -u <(grep -v '^#' "$expect") <(normalise <"$work/demo.out") >"$work/demo.diff"; then
    echo
    echo "demo.sh: the results differ from $expect (- expected, + printed):"
    cat "$work/demo.diff"
    exit 1
  fi
  echo
  echo "demo.sh: the results are as expected"
fi
