#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UBSan) in build-fuzz/
# and runs them side by side for a given time; any finding fails.
#   bash scripts/fuzz.sh                 every harness for 60 seconds
#   bash scripts/fuzz.sh 1800            every harness for 30 minutes
#   bash scripts/fuzz.sh 60 def_reader   one harness
# Each run starts from the committed seeds in fuzz/corpus/<harness>/ and keeps
# what it learns in build-fuzz/corpus/<harness>/; a crashing input lands in
# build-fuzz/findings/ and the log in build-fuzz/<harness>.log. FUZZ_DIR names
# another folder than build-fuzz/ (for a long run beside a short one).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${FUZZ_DIR:-build-fuzz}
[[ $out = /* ]] || out=$PWD/$out  # absolute: a harness works in a scratch folder

seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(def_reader conversion edit_item)

bash scripts/setup.sh clang
cmake -S fuzz -B "$out" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null

mkdir -p "$out/findings"
pids=()
for h in "${harnesses[@]}"; do
    mkdir -p "$out/corpus/$h"
    "$out/${h}_fuzz" "$out/corpus/$h" "$PWD/fuzz/corpus/$h" \
        -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$h-" >"$out/$h.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
    h=${harnesses[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$h.log")
        echo "fuzz $h: ${runs:-?} runs in ${seconds} s, no finding"
    else
        echo "fuzz $h: FINDING, see $out/$h.log and $out/findings/"
        tail -n 40 "$out/$h.log"
        failed=1
    fi
done
exit $failed
