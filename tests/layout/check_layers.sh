#!/bin/bash
# Checks the include layering of the source tree (run from anywhere; $1 is the
# source root). Each engine subfolder includes only itself and the ones below
# it; the engine includes no screen code; the text core, the file-system modules
# and the archive include only the engine's bottom layer.
set -euo pipefail
root=$1
cd "$root"
order=(base device disk session edit exec command)
rank() {
  local i
  for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo "unknown engine subfolder: $1" >&2
  exit 2
}
faults=0
fault() { echo "$1"; faults=$((faults + 1)); }
includes() {  # file:target for every project include under the given folders
  grep -rHo --include='*.h' --include='*.cpp' --include='*.c' '^#include "[^"]*"' "$@" |
    sed 's/:#include "/ /; s/"$//'
}
while read -r file target; do
  from=$(cut -d/ -f2 <<<"$file")
  case $target in
    engine/*/*)
      to=$(cut -d/ -f2 <<<"$target")
      [ "$(rank "$to")" -le "$(rank "$from")" ] || fault "$file includes $target (a higher layer)";;
    ui/*) fault "$file includes $target (screen code)";;
  esac
done < <(includes engine)
while read -r file target; do
  case $target in
    engine/base/*) ;;
    engine/*) fault "$file includes $target (only engine/base is below it)";;
  esac
done < <(includes library generic fsnone fat ntfs backup)
if [ "$faults" -ne 0 ]; then
  echo "$faults include(s) against the layers"
  exit 1
fi
echo "layers: ok"
