#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every .cpp of src/ and tools/, JOBS at a
# time, on the compile commands of BUILD. Prints the findings only; exits non-zero on any.
# Usage: scripts/tidy.sh BUILD [JOBS]
set -euo pipefail
build=${1:?build folder}
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
test -f "$build/compile_commands.json" || { echo "tidy: no $build/compile_commands.json" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
find src tools -name '*.cpp' -print0 | sort -z \
    | xargs -0 -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$out" 2>&1 || status=$?
# clang-tidy counts the warnings it suppressed in system headers on every file; only findings matter.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$out" || true
if [ "$status" -ne 0 ]; then
    echo "tidy: findings above (checks and threshold in .clang-tidy)" >&2
    exit 1
fi
echo "tidy: no findings"
