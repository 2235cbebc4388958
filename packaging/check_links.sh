#!/usr/bin/env bash
# Checks that every relative link in the Markdown files under a folder names a
# file or folder that is there, inside that folder (for the installed docs).
#   bash packaging/check_links.sh /usr/share/doc/zelm3
set -euo pipefail
root=$(realpath "$1")

bad=0
count=0
while IFS= read -r -d '' md; do
    dir=$(dirname "$md")
    while IFS= read -r target; do
        case "$target" in
        *://* | mailto:* | '#'*) continue ;;
        esac
        count=$((count + 1))
        full=$(realpath -m "$dir/${target%%#*}")
        if [[ $full != "$root" && $full != "$root"/* ]] || [ ! -e "$full" ]; then
            echo "${md#"$root"/}: link to $target leads nowhere in $root"
            bad=1
        fi
    done < <(grep -o ']([^)]*)' "$md" | sed 's/^](//; s/)$//')
done < <(find "$root" -name '*.md' -print0)
[ $bad -eq 0 ] && echo "links: $count relative links under $root resolve"
exit $bad
