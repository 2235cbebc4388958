#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian, as root).
set -euo pipefail

need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
for extra in "$@"; do
    case "$extra" in
    clang) command -v clang++ >/dev/null 2>&1 || need+=(clang);
           [ -d /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux ] || need+=(libclang-rt-14-dev) ;;
    clang-tidy) command -v clang-tidy >/dev/null 2>&1 || need+=(clang-tidy) ;;
    mawk) command -v mawk >/dev/null 2>&1 || need+=(mawk) ;;
    man) command -v man >/dev/null 2>&1 || need+=(man-db) ;;
    tmux) command -v tmux >/dev/null 2>&1 || need+=(tmux) ;;
    lintian) command -v lintian >/dev/null 2>&1 || need+=(lintian) ;;
    *) need+=("$extra") ;;
    esac
done

if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
