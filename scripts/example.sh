#!/usr/bin/env bash
# Builds zelm3 and converts the bundled example, then shows what came out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zelm3

work=out/example
rm -rf "$work" && mkdir -p "$work"
cp examples/basic/def.ctx examples/basic/sales.u7 "$work"/
cd "$work"
../../build/zelm3 -q sales.u7 sales.txt
echo "--- $work/sales.txt"
if command -v iconv >/dev/null 2>&1; then
    iconv -f CP932 -t UTF-8 sales.txt | tr -d '\r'
else
    cat sales.txt
fi
