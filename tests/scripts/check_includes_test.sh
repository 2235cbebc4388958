#!/usr/bin/env bash
# The include check over copies of src/: the tree as it stands passes, and
# each line of the table, added to one file, makes it fail.
#   bash tests/scripts/check_includes_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    cp -r "$root/src" "$work/tree/src"
}

fresh
if ! bash "$root/scripts/check_includes.sh" "$work/tree" >/dev/null; then
    echo "FAIL: the tree as it stands is refused"
    exit 1
fi

# file | line added to it: each one an include that runs back up.
cases=(
    'src/output/kind_copy.cpp|#include "output/item_chain.h"'
    'src/output/kind_copy.cpp|#include "output/kind_edit.h"'
    'src/output/item_plan.h|#include "output/totals.h"'
    'src/output/totals.cpp|#include "output/record_writer.h"'
    'src/output/item_chain.cpp|#include "output/record_writer.h"'
    'src/output/item_chain.cpp|#include "output/unknown.h"'
    'src/output/stray.cpp|#include "output/item_plan.h"'
    'src/input/split_field.cpp|#include "output/item_plan.h"'
)
failed=0
for c in "${cases[@]}"; do
    file=${c%%|*}
    line=${c#*|}
    fresh
    echo "$line" >>"$work/tree/$file"
    if bash "$root/scripts/check_includes.sh" "$work/tree" >/dev/null; then
        echo "FAIL: accepted $file with: $line"
        failed=1
    fi
done
exit $failed
