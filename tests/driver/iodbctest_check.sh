#!/usr/bin/env bash
# iodbctest_check.sh IODBCTEST DRIVER [PRELOAD]: the driver manager's own program loads the driver for a
# data source of test files, allocates the driver's environment and connection handles and asks it to
# connect; the attempt must fail cleanly with the driver's diagnostic. PRELOAD is the sanitizer
# runtime that an instrumented driver needs in a program that is not instrumented.
set -euo pipefail
iodbctest=$1
driver=$2
preload=${3:-}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/odbcinst.ini" <<INI
[ODBC Drivers]
Orvane = Installed

[Orvane]
Driver = $driver
INI
cat >"$dir/odbc.ini" <<INI
[ODBC Data Sources]
orvanetest = Orvane

[orvanetest]
Driver = Orvane
Server = 127.0.0.1
Port = 19812
INI
export ODBCINSTINI="$dir/odbcinst.ini" ODBCINI="$dir/odbc.ini"
if [ -n "$preload" ]; then
  export LD_PRELOAD="$preload"
  # The program and the driver manager are not ours: their own allocations are not checked.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi

output=$("$iodbctest" "DSN=orvanetest;UID=tester" </dev/null 2>&1) || {
  echo "iodbctest failed:" >&2
  echo "$output" >&2
  exit 1
}
echo "$output"
for expected in "SQLDriverConnect is not supported by this version of the driver." "SQLSTATE=HYC00"; do
  if ! grep -qF "$expected" <<<"$output"; then
    echo "iodbctest did not report: $expected" >&2
    exit 1
  fi
done
