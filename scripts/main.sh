#!/usr/bin/env bash
# The main job: builds the library and runs its self-check program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DCORV_BUILD_TESTS=OFF
"$root/build/release/tools/selfcheck/corv_selfcheck"
