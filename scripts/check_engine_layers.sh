#!/usr/bin/env bash
# Fails when a file in engine/ includes a folder of engine/ that sits above its own
# (docs/ARCHITECTURE.md, "engine/ by concern"). Tests may include anything.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
order=(utilities items links streams tasks admin scan deletion)
# Each folder's rank, read without starting a process per include: a
# command substitution for each of a thousand lines kept a processor busy
# for 40 s.
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
status=0
cd "$root"
for dir in "${order[@]}"; do
    own=${rank[$dir]}
    while IFS= read -r hit; do
        file=${hit%%:*}
        target=${hit#*\"engine/}
        target=${target%%/*}
        if [ "${rank[$target]:--1}" -gt "$own" ] || [ "${rank[$target]:--1}" -lt 0 ]; then
            echo "$file includes engine/$target/, a folder above engine/$dir/"
            status=1
        fi
    done < <(grep -rHn '#include "engine/' "engine/$dir" || true)
done
# Every engine file sits in one of the folders.
stray=$(find engine -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp')
[ -z "$stray" ] || { echo "outside engine's folders: $stray"; status=1; }
exit $status
