#!/usr/bin/env bash
# Times TarvikCompile against compile_floor, which writes the same files (checked byte for
# byte) the same safe way (a temporary file renamed into place) with no check of the
# source, on a source of one class with 65535 errors and on one of 1000 classes of 10
# errors; shows the compiler's peak memory.
#
# Usage: compile_bench.sh [TARVIK_COMPILE [COMPILE_FLOOR]]
#   defaults: the programs of build/bench under the source tree
#   RUNS=N    timed runs of each program, taking turns (default 21); the median and the
#             best are shown
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
compiler=$(realpath "${1:-$root/build/bench/src/tools/TarvikCompile}")
floor=$(realpath "${2:-$root/build/bench/bench/compile_floor}")
runs=${RUNS:-21}
goal=1.1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# n classes of e errors each, texts of about 40 bytes, a comment line every 100 errors.
make_source() {
    awk -v n="$1" -v e="$2" 'BEGIN {
        print "# Generated catalogue for the compiler benchmark"
        for (c = 1; c <= n; c++) {
            printf ".CLASS bench%d %d\n", c, 4659 + c
            for (i = 1; i <= e; i++) {
                if (i % 100 == 0)
                    print "# errors from " i
                printf "Error_%05d \"Text of error %05d, forty bytes long\"\n", i, i
            }
        }
    }' > "$3"
}

# Microseconds of one run of the command, on bash's own clock where it has one.
time_once() {
    local start end
    if [ -n "${EPOCHREALTIME:-}" ]; then
        start=${EPOCHREALTIME/[.,]/}
        "$@" > /dev/null
        end=${EPOCHREALTIME/[.,]/}
        echo $(( end - start ))
    else
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        echo $(( (end - start) / 1000 ))
    fi
}

# "median best" in milliseconds of the microsecond figures on standard input.
summary() {
    sort -n | awk '{ t[NR] = $1 } END { printf "%.2f %.2f\n", t[int((NR + 1) / 2)] / 1000, t[1] / 1000 }'
}

# Peak resident memory in KB of one run of the command.
peak_kb() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1
    else
        echo "n/a"
    fi
}

# Compares the two programs on one source; $1 labels the row.
compare() {
    local label=$1 source=$work/$2
    mkdir -p "$work/c" "$work/f"
    (cd "$work/c" && "$compiler" "$source")
    (cd "$work/f" && "$floor" "$source")
    if ! diff -r "$work/c" "$work/f" > /dev/null; then
        echo "compile_floor did not write the compiler's files" >&2
        exit 1
    fi
    # The runs above warmed the caches; the programs take turns.
    for ((i = 0; i < runs; i++)); do
        echo "compiler $(cd "$work/c" && time_once "$compiler" "$source")"
        echo "floor $(cd "$work/f" && time_once "$floor" "$source")"
    done > "$work/times.txt"
    local cm cb fm fb ratio best verdict
    read -r cm cb < <(awk '$1 == "compiler" { print $2 }' "$work/times.txt" | summary)
    read -r fm fb < <(awk '$1 == "floor" { print $2 }' "$work/times.txt" | summary)
    ratio=$(awk -v c="$cm" -v f="$fm" 'BEGIN { printf "%.3f", c / f }')
    best=$(awk -v c="$cb" -v f="$fb" 'BEGIN { printf "%.3f", c / f }')
    verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "yes" : "NO" }')
    printf '  %-34s %9s ms %9s ms   %6sx (best %6sx)   <= %sx  %s\n' "$label" "$cm" "$fm" \
        "$ratio" "$best" "$goal" "$verdict"
    rm -rf "$work/c" "$work/f"
}

make_source 1 65535 large.err
make_source 1000 10 classes.err
make_source 1 100 small.err

echo "Tarvik compiler benchmark: medians of $runs runs each, against the safe-write floor"
echo "                                     compiler       floor      ratio                   goal    met"
compare "1 class of 65535 errors" large.err
compare "1000 classes of 10 errors" classes.err
echo "TarvikCompile peak memory: $(cd "$work" && peak_kb "$compiler" large.err) KB on 65535 errors," \
     "$(cd "$work" && peak_kb "$compiler" small.err) KB on 100 errors"
