#!/usr/bin/env bash
# Builds zelm3 and the benchmark, generates the data and times zelm3 against
# cat and mawk; prints the table of ratios that the README shows.
#   bash scripts/bench.sh [LINES [ROUNDS]]   defaults: 1000000 lines, 11 rounds
#   bash scripts/bench.sh micro              the microbenchmarks of the per-line paths
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh mawk tmux
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELM3_BENCH=ON \
      -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target zelm3 gen_u7 run_bench zelm3_micro

if [ "${1:-}" = "micro" ]; then
    exec build-bench/bench/zelm3_micro
fi

lines=${1:-1000000}
rounds=${2:-11}
work=out/bench
mkdir -p "$work"
# The definitions are kept in UTF-8; zelm3 reads Shift-JIS.
iconv -f UTF-8 -t CP932 bench/seq-utf8.ctx > "$work/seq.ctx"
iconv -f UTF-8 -t CP932 bench/da-utf8.ctx > "$work/da.ctx"
iconv -f UTF-8 -t CP932 bench/one-utf8.ctx > "$work/one.ctx"
for n in "$lines" $((lines / 10)); do
    [ -s "$work/data-$n.u7" ] || build-bench/bench/gen_u7 "$n" > "$work/data-$n.u7"
done

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "data: $lines lines, $(stat -c %s "$work/data-$lines.u7") bytes"
build-bench/bench/run_bench --zelm3 build-bench/zelm3 --peer bench/seq.awk \
    --data "data-$lines.u7" --small "data-$((lines / 10)).u7" \
    --rounds "$rounds" --work "$work" --terminal bench/in_terminal.sh
# The outputs are large (the screen run's console alone is about 1 GB).
rm -f "$work"/cat.out "$work"/dd.out "$work"/mawk.txt "$work"/seq.txt "$work"/scr.txt \
      "$work"/screen.out "$work"/da.[0-9][0-9][0-9] "$work"/dx.[0-9][0-9][0-9] "$work"/con.out \
      "$work"/one.txt "$work"/sq.txt "$work"/tty.txt "$work"/ttn.txt "$work"/tty.time "$work"/ttn.time
