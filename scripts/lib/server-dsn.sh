# server-dsn.sh (sourced by bash): the protocol test server and a data source of the iODBC driver manager
# for it, in files of their own (never ~/.odbc.ini or /etc). Used by the demo and by the iodbctest checks.
#   dsn_start_server DIR [server options...]  starts the server (its ready line through DIR/ready) and sets
#                                             DSN_SERVER_PID and DSN_PORT
#   dsn_write_ini DIR DRIVER NAME             writes DIR/odbcinst.ini and DIR/odbc.ini (data source NAME on
#                                             127.0.0.1:DSN_PORT) and exports ODBCINSTINI and ODBCINI
#   dsn_run_client PRELOAD COMMAND...         runs a client program; PRELOAD (may be empty) is the sanitizer
#                                             runtime that an instrumented driver needs in a program that is not
#   dsn_stop_server                           stops the server the orderly way (SIGTERM) and waits for it
# shellcheck shell=bash

DSN_SERVER_SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/server/orvane_test_server.py"
DSN_SERVER_PID=
DSN_PORT=

dsn_start_server() {
  local dir=$1 line
  shift
  rm -f "$dir/ready"
  mkfifo "$dir/ready"
  # The server prints one ready line with its port; it stops when told, on SIGTERM, after its lifetime, and
  # when this shell is gone.
  "${CORV_PYTHON:-/usr/bin/python3}" "$DSN_SERVER_SCRIPT" --port 0 "$@" >"$dir/ready" &
  DSN_SERVER_PID=$!
  if ! read -r -t 30 line <"$dir/ready"; then line=; fi
  rm -f "$dir/ready"
  DSN_PORT=$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' <<<"$line")
  if [ -z "$DSN_PORT" ]; then
    echo "the test server did not start${line:+: $line}" >&2
    dsn_stop_server
    return 1
  fi
}

dsn_write_ini() {
  local dir=$1 driver=$2 name=$3
  cat >"$dir/odbcinst.ini" <<INI
[ODBC Drivers]
Orvane = Installed

[Orvane]
Driver = $driver
INI
  cat >"$dir/odbc.ini" <<INI
[ODBC Data Sources]
$name = Orvane

[$name]
Driver = Orvane
Server = 127.0.0.1
Port = $DSN_PORT
INI
  export ODBCINSTINI="$dir/odbcinst.ini" ODBCINI="$dir/odbc.ini"
}

dsn_run_client() {
  local preload=$1
  shift
  if [ -n "$preload" ]; then
    # The program and the driver manager are not ours: their own allocations are not checked.
    LD_PRELOAD="$preload" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
  else
    "$@"
  fi
}

dsn_stop_server() {
  if [ -n "$DSN_SERVER_PID" ]; then
    kill "$DSN_SERVER_PID" 2>/dev/null || true
    wait "$DSN_SERVER_PID" 2>/dev/null || true
    DSN_SERVER_PID=
  fi
}
