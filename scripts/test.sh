#!/usr/bin/env bash
# Builds zelm3 and runs the whole test suite.
#   bash scripts/test.sh              plain build in build/
#   bash scripts/test.sh --sanitize   AddressSanitizer and UBSan build in build-asan/
#   bash scripts/test.sh --threads    ThreadSanitizer build in build-tsan/
#   bash scripts/test.sh --no-simd    build without the vector code in build-nosimd/
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    flags+=(-DZELM3_SANITIZE=ON)
elif [ "${1:-}" = "--threads" ]; then
    dir=build-tsan
    flags+=(-DZELM3_TSAN=ON)
elif [ "${1:-}" = "--no-simd" ]; then
    dir=build-nosimd
    flags+=(-DZELM3_NO_SIMD=ON)
fi

bash scripts/setup.sh
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
