#!/usr/bin/env bash
# Runs every test: a warning-clean build, then the same tests under AddressSanitizer and UBSan, then again
# under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CORV_JOBS:-$(nproc)}

# Formatting first: it takes a second and fails before any build does.
"$root/scripts/check-format.sh"

# The protocol test server's own tests (Python standard library only).
echo "== test: protocol test server"
PYTHONDONTWRITEBYTECODE=1 "${CORV_PYTHON:-/usr/bin/python3}" -m unittest discover -s "$root/tests/server"

# Tests that check locale independence need a locale whose decimal mark is not '.': build one of our own.
export LOCPATH="$root/build/locales"
if [ ! -d "$LOCPATH/de_DE.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i de_DE -f UTF-8 "$LOCPATH/de_DE.UTF-8" || echo "note: could not build the de_DE test locale"
fi

run_suite() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "== build: $name"
  "$root/scripts/build.sh" "$dir" -DCORV_WERROR=ON "$@"
  echo "== test: $name"
  # CTEST_FILTER, when set, keeps only the tests whose names match it.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 ${CTEST_FILTER:+-R "$CTEST_FILTER"})
}

run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The benchmarks at a small size, so that they keep building and running; their ratios are not judged here.
echo "== bench: small"
"$root/build/plain/bench/corv_bench" --corv_small --benchmark_min_time=0.01 | tail -n 13
"$root/build/plain/bench/corv_fetch_bench" --small
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DCMAKE_BUILD_TYPE=Debug "-DCORV_SANITIZER=address;undefined"
# Every test under ThreadSanitizer, not a chosen few: a thread test of any subsystem, whatever its name, runs
# here, and the whole binary adds only seconds to the run.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_SANITIZER=thread
"$root/build/plain/tools/selfcheck/corv_selfcheck"

# Fuzz targets: a clang build with libFuzzer, each target run for a bounded time from its corpus.
echo "== build: fuzz"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build/fuzz" -DCORV_WERROR=ON -DCORV_FUZZ=ON \
  -DCORV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCORV_SANITIZER=address;undefined"
fuzz_seconds=${CORV_FUZZ_SECONDS:-20}
for fuzzer in "$root"/build/fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  scratch=$(mktemp -d)
  echo "== fuzz: $name for ${fuzz_seconds}s"
  # Crashes, leaks and slow inputs are written to the scratch folder, never into the tree.
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$scratch/" \
    "$scratch" "$corpus" 2>&1 | tail -n 40
  rm -rf "$scratch"
done
