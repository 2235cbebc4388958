#!/usr/bin/env bash
# A/B check of two builds of zelm3: both run the same conversions, and every
# file they leave, every console byte and every exit code must be the same.
#   bash scripts/ab_check.sh OLD_BINARY NEW_BINARY [RANDOM_PAIRS]
# The runs: each whole-program case under tests/e2e/ with the arguments of its
# test table, each example, each conversion of the fuzz corpus, RANDOM_PAIRS
# (default 10000) random definition and input pairs, and the benchmark's
# 1,000,000-line jobs (sequential, direct access, screen on). The console
# goes to a file. Prints a summary line; exits with 1 on any difference.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: bash scripts/ab_check.sh OLD_BINARY NEW_BINARY [RANDOM_PAIRS]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
pairs=${3:-10000}
cd "$(dirname "$0")/.."
root=$(pwd)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 6 --target gen_u7 ab_gen >/dev/null
gen=$root/build/bench/ab_gen

work=$root/out/ab
rm -rf "$work"
mkdir -p "$work"/src/{cases,examples,corpus,random,bench} "$work"/runs

# The case folders with the arguments of their test tables: rows such as
# {"name", {"-n", "data"}, 0}.
grep -ho '{"[a-z0-9_]*", {[^{}]*}, [0-9]*}' tests/e2e/*_test.cpp |
    sed -E 's/^\{"([a-z0-9_]*)", \{([^{}]*)\}, [0-9]*\}$/\1,\2/' |
    sed -E 's/, /,/g; s/"//g' | tr ',' '\t' | sed 's/\t$//' |
    "$gen" cases "$root/tests/e2e" "$work/src/cases" >"$work/runs/cases"

# The examples, with the arguments their tests give.
while read -r name args; do
    cp -r "examples/$name" "$work/src/examples/$name"
    rm -rf "$work/src/examples/$name/expect"
    printf '%s\t%s\n' "$name" "$(echo "$args" | tr ' ' '\t')" >>"$work/runs/examples"
done < <(sed -nE 's/^ *zelm3_example\(([a-z]+) (.*)\)$/\1 \2/p' CMakeLists.txt)

"$gen" corpus "$work/src/corpus" fuzz/corpus/conversion/* >"$work/runs/corpus"
"$gen" random "$work/src/random" "$pairs" 13 >"$work/runs/random"

build/bench/gen_u7 1000000 >"$work/src/bench/data.u7"
iconv -f UTF-8 -t CP932 bench/seq-utf8.ctx >"$work/src/bench/seq.ctx"
iconv -f UTF-8 -t CP932 bench/da-utf8.ctx >"$work/src/bench/da.ctx"
printf '.\t%s\n' "-n	-d=seq.ctx	data.u7	seq.txt" "-n	-d=da.ctx	data.u7	da.txt" \
    "-d=seq.ctx	data.u7	scr.txt" >"$work/runs/bench"

# Runs the lines of a runs file (folder, then arguments, tab-separated) with
# binary bin in the tree at base; console bytes and exit code of run i go to
# base/console/NAME-i.
runAll() {
    local bin=$1 base=$2 set=$3 runs=$4 name=$5
    local i=0 rc
    while IFS=$'\t' read -r -a f; do
        rc=0
        (cd "$base/$set/${f[0]}" && exec "$bin" "${f[@]:1}") \
            </dev/null >"$base/console/$name-$i" 2>&1 || rc=$?
        echo "$rc" >"$base/console/$name-$i.rc"
        i=$((i + 1))
    done <"$runs"
}

# One side: a copy of the inputs, then every run; the random pairs in four
# parts side by side (each pair has files of its own).
runSide() {
    local bin=$1 base=$2
    cp -a "$work/src" "$base"
    mkdir -p "$base/console"
    local pids=()
    for set in cases examples corpus bench; do
        runAll "$bin" "$base" "$set" "$work/runs/$set" "$set" &
        pids+=($!)
    done
    for part in "$work"/runs/random-part-*; do
        runAll "$bin" "$base" random "$part" "random-${part##*-}" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p"; done
}

split -n l/4 -d "$work/runs/random" "$work/runs/random-part-"
runSide "$old" "$work/old" &
oldPid=$!
runSide "$new" "$work/new" &
newPid=$!
wait "$oldPid"
wait "$newPid"

count=$(cat "$work"/runs/{cases,examples,corpus,random,bench} | wc -l)
rm -f "$work"/runs/random-part-*
files=$(find "$work/old" -type f | wc -l)
if diff -rq --no-dereference "$work/old" "$work/new" >"$work/differences"; then
    echo "ab_check: $count runs, $files files (outputs, consoles, exit codes): all equal"
    rm -rf "$work/old" "$work/new"
    exit 0
fi
echo "ab_check: $count runs: $(wc -l <"$work/differences") differences (kept in $work):"
head -20 "$work/differences"
exit 1
