#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it (see .clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.c')
if [ ${#files[@]} -eq 0 ]; then exit 0; fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "check-format: run 'git ls-files \"*.cpp\" \"*.h\" | xargs clang-format -i' and commit the result" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} sources formatted"
