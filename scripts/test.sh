#!/usr/bin/env bash
# Runs every test: a warning-clean build, then the same tests under AddressSanitizer and UBSan, then again
# under ThreadSanitizer, then the fuzz targets. The sanitizer and fuzz builds run side by side once the plain
# build's tests have passed, and the fuzz targets run side by side; the time of each step is printed at the end.
# CORV_JOBS sets how many jobs run at once (default: every processor); CORV_FUZZ_SECONDS how long each fuzz
# target runs (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CORV_JOBS:-$(nproc)}
logs="$root/build/logs"
mkdir -p "$logs"

# The time of each step, printed at the end, also when a step failed.
step_names=()
step_seconds=()
record() { step_names+=("$1"); step_seconds+=("$2"); }
print_times() {
  local status=$? i
  [ "${#step_names[@]}" -gt 0 ] || return "$status"
  echo "== step times"
  printf '%-28s %8s\n' step seconds
  for i in "${!step_names[@]}"; do
    printf '%-28s %8s\n' "${step_names[$i]}" "${step_seconds[$i]}"
  done
  return "$status"
}
trap print_times EXIT
# timed NAME COMMAND...: runs the command and records its time under NAME.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  record "$name" $((SECONDS - start))
}

# Formatting first: it takes a second and fails before any build does.
timed format "$root/scripts/check-format.sh"

# The protocol test server's own tests (Python standard library only).
echo "== test: protocol test server"
PYTHONDONTWRITEBYTECODE=1 timed "test: server" "${CORV_PYTHON:-/usr/bin/python3}" -m unittest discover \
  -s "$root/tests/server"

# Tests that check locale independence need a locale whose decimal mark is not '.': build one of our own.
export LOCPATH="$root/build/locales"
if [ ! -d "$LOCPATH/de_DE.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i de_DE -f UTF-8 "$LOCPATH/de_DE.UTF-8" || echo "note: could not build the de_DE test locale"
fi

# build_tree NAME [cmake options...]: configures and builds build/NAME with the warnings as errors.
build_tree() {
  local name=$1
  shift
  "$root/scripts/build.sh" "$root/build/$name" -DCORV_WERROR=ON "$@"
}
build_plain() { build_tree plain -DCMAKE_BUILD_TYPE=RelWithDebInfo; }
build_asan() { build_tree asan -DCMAKE_BUILD_TYPE=Debug "-DCORV_SANITIZER=address;undefined"; }
build_tsan() { build_tree tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_SANITIZER=thread; }
# A clang build with libFuzzer.
build_fuzz() {
  CC=clang CXX=clang++ build_tree fuzz -DCORV_FUZZ=ON -DCORV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCORV_SANITIZER=address;undefined"
}

# test_tree NAME: runs the tests of build/NAME; CTEST_FILTER, when set, keeps only the tests whose names match it.
# The tests run with a TMPDIR of their own, which they must leave empty: every test removes what it makes there
# (certificates and their keys among them), also when it fails.
test_tree() {
  echo "== test: $1"
  local scratch status=0
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/corv-test-run-XXXXXX")
  # Open to every user with the sticky bit, as /tmp is: some tests run a part as an ordinary user.
  chmod 1777 "$scratch"
  (cd "$root/build/$1" && TMPDIR="$scratch" ctest --output-on-failure -j "$jobs" --timeout 600 \
    ${CTEST_FILTER:+-R "$CTEST_FILTER"}) || status=$?
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "== test: $1 left these in its TMPDIR:"
    ls -A "$scratch"
    [ "$status" -ne 0 ] || status=1
  fi
  chmod -R u+rwx "$scratch" 2>/dev/null || true
  rm -rf "$scratch"
  return "$status"
}

echo "== build: plain"
CORV_JOBS=$jobs timed "build: plain" build_plain
timed "test: plain" test_tree plain
# The benchmarks at a small size, so that they keep building and running; their ratios are not judged here.
echo "== bench: small"
bench() {
  "$root/build/plain/bench/corv_bench" --corv_small --benchmark_min_time=0.01 | tail -n 13
  "$root/build/plain/bench/corv_fetch_bench" --small
}
timed "bench: small" bench

# The sanitizer and fuzz builds side by side, each with a share of the jobs and its log in build/logs, shown when
# it fails; one after another with every job when there are fewer jobs than builds.
variants=(asan tsan fuzz)
start=$SECONDS
if [ "$jobs" -ge "${#variants[@]}" ]; then
  echo "== build: ${variants[*]} side by side (logs in $logs)"
  pids=()
  for i in "${!variants[@]}"; do
    variant=${variants[$i]}
    # The jobs left over go to the first builds.
    share=$((jobs / ${#variants[@]} + (i < jobs % ${#variants[@]} ? 1 : 0)))
    (
      begin=$SECONDS
      status=0
      CORV_JOBS=$share "build_$variant" >"$logs/build-$variant.log" 2>&1 || status=$?
      echo $((SECONDS - begin)) >"$logs/build-$variant.seconds"
      exit "$status"
    ) &
    pids+=($!)
  done
  failed=()
  for i in "${!variants[@]}"; do
    variant=${variants[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    record "build: $variant" "$(cat "$logs/build-$variant.seconds")"
    if [ "$status" -ne 0 ]; then
      echo "== build: $variant failed (exit $status); the end of $logs/build-$variant.log:"
      tail -n 150 "$logs/build-$variant.log"
      failed+=("$variant")
    fi
  done
  record "builds side by side" $((SECONDS - start))
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "== build failed: ${failed[*]}"
    exit 1
  fi
else
  for variant in "${variants[@]}"; do
    echo "== build: $variant"
    CORV_JOBS=$jobs timed "build: $variant" "build_$variant"
  done
fi

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  timed "test: asan" test_tree asan
# Every test under ThreadSanitizer, not a chosen few: a thread test of any subsystem, whatever its name, runs
# here, and the whole binary adds only seconds to the run.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timed "test: tsan" test_tree tsan
timed selfcheck "$root/build/plain/tools/selfcheck/corv_selfcheck"

# Fuzz targets, each run for a bounded time from its corpus, as many at once as there are jobs. Each has its own
# scratch folder, where the fuzzer writes the inputs it finds and its crash, leak and slow inputs (never into the
# tree), and its own log, whose end is printed when it ends. A target that fails fails the run once all have
# ended; its scratch folder stays for the input to be reproduced.
fuzz_seconds=${CORV_FUZZ_SECONDS:-20}
fuzz_logs="$logs/fuzz"
rm -rf "$fuzz_logs"
mkdir -p "$fuzz_logs"
# The targets of the sources, so that the binary of a target whose source went is not run.
fuzzers=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  fuzzers+=("$root/build/fuzz/tests/fuzz/$(basename "$source" .cpp)")
done
echo "== fuzz: ${#fuzzers[@]} targets for ${fuzz_seconds}s each, $jobs at once"
declare -A scratch_of=()
running=()
fuzz_failed=()
# Prints the end of a target that has ended, and notes its failure.
report_fuzzer() {
  local name=$1 status
  status=$(cat "$fuzz_logs/$name.status")
  echo "== fuzz: $name for ${fuzz_seconds}s: exit $status"
  tail -n 40 "$fuzz_logs/$name.log"
  if [ "$status" -ne 0 ]; then
    fuzz_failed+=("$name")
    echo "== fuzz: $name failed; its inputs are in ${scratch_of[$name]}, its log in $fuzz_logs/$name.log"
  else
    rm -rf "${scratch_of[$name]}"
  fi
}
# Waits until a target ends, and reports every target that has.
collect_ended() {
  local name still=()
  wait -n || true
  for name in "${running[@]}"; do
    if [ -f "$fuzz_logs/$name.status" ]; then
      report_fuzzer "$name"
    else
      still+=("$name")
    fi
  done
  running=(${still[@]+"${still[@]}"})
}
start=$SECONDS
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  while [ "${#running[@]}" -ge "$jobs" ]; do
    collect_ended
  done
  scratch_of[$name]=$(mktemp -d)
  (
    status=0
    "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="${scratch_of[$name]}/" "${scratch_of[$name]}" "$corpus" >"$fuzz_logs/$name.log" 2>&1 ||
      status=$?
    echo "$status" >"$fuzz_logs/$name.status"
  ) &
  running+=("$name")
done
while [ "${#running[@]}" -gt 0 ]; do
  collect_ended
done
record "fuzz (side by side)" $((SECONDS - start))
if [ "${#fuzz_failed[@]}" -gt 0 ]; then
  echo "== fuzz failed: ${fuzz_failed[*]}"
  exit 1
fi
