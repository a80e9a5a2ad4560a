#!/usr/bin/env bash
# The main job: builds the driver (Release) and runs the demo, its queries through iodbctest against the
# protocol test server over the sample database (scripts/demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DCORV_BUILD_TESTS=OFF -DCORV_BENCH=OFF
bash "$root/scripts/demo.sh"
