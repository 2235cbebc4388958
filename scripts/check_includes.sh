#!/usr/bin/env bash
# Checks that the areas of src/ depend downward only: each file includes its
# own area and the areas below it, never one above.
#   platform <- common <- def <- input <- output, screen <- run
# Inside output/ the files run one way too:
#   record_writer -> item_chain -> kind_* -> totals -> item_plan
# a file there includes its own header and the output files behind it only.
#   bash scripts/check_includes.sh [ROOT]   (ROOT holds src/; the tree's own
#                                            root when none is given)
set -euo pipefail
if [ $# -ge 1 ]; then
    cd "$1"
else
    cd "$(dirname "$0")/.."
fi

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

# The place of an output file (its name without the extension) in the order
# above; none for a file that has no place.
outputRank() {
    case "$1" in
    record_writer) echo 0 ;;
    item_chain) echo 1 ;;
    kind_*) echo 2 ;;
    totals) echo 3 ;;
    item_plan) echo 4 ;;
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

for file in src/output/*; do
    stem=$(basename "${file%.*}")
    rank=$(outputRank "$stem")
    if [ -z "$rank" ]; then
        echo "check_includes: $file has no place in the order of output/"
        bad=1
        continue
    fi
    while IFS= read -r name; do
        to=$(basename "${name%.*}")
        [ "$to" = "$stem" ] && continue
        toRank=$(outputRank "$to")
        if [ -z "$toRank" ] || [ "$toRank" -le "$rank" ]; then
            echo "check_includes: $file includes output/$name, which does not lie behind it"
            bad=1
        fi
    done < <(sed -nE 's/^#include "output\/([a-z_0-9]+\.h)".*/\1/p' "$file")
done

if [ "$bad" -ne 0 ]; then
    exit 1
fi
echo "check_includes: every include runs downward"
