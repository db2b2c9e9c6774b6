#!/usr/bin/env bash
# Runs every benchmark and prints all their ratios: report_timing (ErrGet and ErrSend
# against their floor, two threads against one), scale_timing (the class table, the first
# call, working sets of catalogues, gettext), lang_timing (lookups with languages against
# lookups without) and compile_bench.sh (TarvikCompile against the safe-write floor).
# Builds nothing.
#
# Usage: bench_all.sh [REPORT_TIMING SCALE_TIMING TARVIK_COMPILE COMPILE_FLOOR LANG_TIMING]
#   defaults: the programs of build/bench under the source tree
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build/bench
report=${1:-$bench/bench/report_timing}
scale=${2:-$bench/bench/scale_timing}
compiler=${3:-$bench/src/tools/TarvikCompile}
floor=${4:-$bench/bench/compile_floor}
languages=${5:-$bench/bench/lang_timing}

status=0
"$root/bench/report_bench.sh" "$report" || status=1
echo
"$scale" || status=1
echo
"$languages" || status=1
echo
"$root/bench/compile_bench.sh" "$compiler" "$floor" || status=1
exit "$status"
