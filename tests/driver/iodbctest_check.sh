#!/usr/bin/env bash
# iodbctest_check.sh IODBCTEST DRIVER SERVER_SCRIPT [PRELOAD]: the driver manager's own program loads the
# driver for a data source of test files and connects through it to the protocol test server; once the
# server is gone, the same connection fails cleanly with the driver's diagnostic. PRELOAD is the sanitizer
# runtime that an instrumented driver needs in a program that is not instrumented.
set -euo pipefail
iodbctest=$1
driver=$2
server=$3
preload=${4:-}

dir=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server prints one ready line with its port; it stops when told, or on SIGTERM.
mkfifo "$dir/ready"
"${CORV_PYTHON:-/usr/bin/python3}" "$server" --port 0 --max-lifetime 120 >"$dir/ready" &
server_pid=$!
read -r -t 30 line <"$dir/ready"
port=$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' <<<"$line")
if [ -z "$port" ]; then
  echo "the test server did not start: $line" >&2
  exit 1
fi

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
Port = $port
INI
export ODBCINSTINI="$dir/odbcinst.ini" ODBCINI="$dir/odbc.ini"
if [ -n "$preload" ]; then
  export LD_PRELOAD="$preload"
  # The program and the driver manager are not ours: their own allocations are not checked.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi

run() {
  "$iodbctest" "DSN=orvanetest;UID=tester" </dev/null 2>&1 || {
    echo "iodbctest failed" >&2
    return 1
  }
}

output=$(run)
echo "$output"
if ! grep -qF "SQL>" <<<"$output" || grep -qF "SQLSTATE" <<<"$output"; then
  echo "iodbctest did not connect" >&2
  exit 1
fi

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
output=$(run)
echo "$output"
for expected in "Is the SQL Server Started ?" "SQLSTATE=08001"; do
  if ! grep -qF "$expected" <<<"$output"; then
    echo "iodbctest did not report: $expected" >&2
    exit 1
  fi
done
