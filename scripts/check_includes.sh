#!/usr/bin/env bash
# Checks that the areas of src/ depend downward only: each file includes its
# own area and the areas below it, never one above.
#   platform <- common <- def <- input <- output, screen <- run
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
    case "$1" in
    platform) echo "platform" ;;
    common) echo "platform common" ;;
    def) echo "platform common def" ;;
    input) echo "platform common def input" ;;
    output) echo "platform common def input output" ;;
    screen) echo "platform common def input screen" ;;
    run) echo "platform common def input output screen run" ;;
    *) echo "" ;;
    esac
}

bad=0
for dir in src/*/; do
    area=$(basename "$dir")
    ok=$(allowed "$area")
    if [ -z "$ok" ]; then
        echo "check_includes: src/$area is no known area"
        bad=1
        continue
    fi
    while IFS= read -r hit; do
        file=${hit%%:*}
        target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
        case " $ok " in
        *" $target "*) ;;
        *) echo "check_includes: $file includes $target/ (src/$area may include: $ok)"; bad=1 ;;
        esac
    done < <(grep -HE '^#include "[a-z_]+/' "$dir"* || true)
done
if [ "$bad" -ne 0 ]; then
    exit 1
fi
echo "check_includes: every include runs downward"
