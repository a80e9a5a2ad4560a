#!/usr/bin/env bash
# Runs every test: a warning-clean build, then the same tests under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

run_suite() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "== build: $name"
  "$root/scripts/build.sh" "$dir" -DCORV_WERROR=ON "$@"
  echo "== test: $name"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DCMAKE_BUILD_TYPE=Debug "-DCORV_SANITIZER=address;undefined"
"$root/build/plain/tools/selfcheck/corv_selfcheck"
