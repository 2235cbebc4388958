#!/usr/bin/env bash
# Checks that each binary named is built hardened: a position-independent
# executable, full RELRO (read-only relocations, all bound at start), the
# stack protector and the C library's checked calls (_FORTIFY_SOURCE).
#   bash packaging/check_hardening.sh build/zelm3 /usr/bin/zelm3
set -euo pipefail

bad=0
for bin in "$@"; do
    dynamic=$(readelf -dW "$bin")
    symbols=$(readelf --dyn-syms -W "$bin")
    missing=()
    grep -q 'FLAGS_1).*PIE' <<<"$dynamic" || missing+=(PIE)
    readelf -lW "$bin" | grep -q GNU_RELRO || missing+=(RELRO)
    grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1\).* NOW' <<<"$dynamic" || missing+=("-z now")
    grep -q ' __stack_chk_fail@' <<<"$symbols" || missing+=("stack protector")
    grep -Eq ' __[a-z0-9_]+_chk@' <<<"$symbols" || missing+=("checked calls")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$bin: built without $(IFS=,; echo "${missing[*]}" | sed 's/,/, /g')"
        bad=1
    fi
done
[ $bad -eq 0 ] && echo "hardening: $* built hardened"
exit $bad
