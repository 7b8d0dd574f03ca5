#!/usr/bin/env bash
# Compares two output folders byte for byte: every file below DIR_A must
# exist below DIR_B with the same bytes, and DIR_B may hold no other files.
# Prints one line per differing, missing or extra file and a summary; exits
# with 0 when the folders are identical, 1 when they differ, 2 on bad use.
# Usage: bench/compare-outputs.sh DIR_A DIR_B
set -euo pipefail
if [ $# -ne 2 ] || [ ! -d "$1" ] || [ ! -d "$2" ]; then
    echo "usage: $0 DIR_A DIR_B (two existing folders)" >&2
    exit 2
fi
a=$1
b=$2
list() { (cd "$1" && find . -type f | LC_ALL=C sort); }
differ=0
files=0
extra=0
while IFS= read -r f; do
    files=$((files + 1))
    if [ ! -f "$b/$f" ]; then
        echo "only in $a: $f"
        differ=$((differ + 1))
    elif ! cmp -s "$a/$f" "$b/$f"; then
        echo "differs: $f ($(cmp "$a/$f" "$b/$f" 2>&1 | head -1))"
        differ=$((differ + 1))
    fi
done < <(list "$a")
while IFS= read -r f; do
    if [ ! -f "$a/$f" ]; then
        echo "only in $b: $f"
        extra=$((extra + 1))
    fi
done < <(list "$b")
if [ "$differ" -eq 0 ] && [ "$extra" -eq 0 ]; then
    echo "identical: $files files"
    exit 0
fi
echo "$differ of the $files files of $a differ or are missing; $extra files only in $b"
exit 1
