#!/usr/bin/env bash
# iodbctest_check.sh IODBCTEST DRIVER [PRELOAD]: the driver manager's own program loads the driver for a data
# source of test files and connects through it to the protocol test server; once the server is gone, the
# same connection fails cleanly with the driver's diagnostic. PRELOAD is the sanitizer runtime that an
# instrumented driver needs in a program that is not instrumented.
set -euo pipefail
iodbctest=$1
driver=$2
preload=${3:-}
source "$(dirname "$0")/../../scripts/lib/server-dsn.sh"

dir=$(mktemp -d)
cleanup() {
  dsn_stop_server
  rm -rf "$dir"
}
trap cleanup EXIT

dsn_start_server "$dir" --max-lifetime 120
dsn_write_ini "$dir" "$driver" orvanetest

run() {
  dsn_run_client "$preload" "$iodbctest" "DSN=orvanetest;UID=tester" </dev/null 2>&1 || {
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

dsn_stop_server
output=$(run)
echo "$output"
for expected in "Is the SQL Server Started ?" "SQLSTATE=08001"; do
  if ! grep -qF "$expected" <<<"$output"; then
    echo "iodbctest did not report: $expected" >&2
    exit 1
  fi
done
