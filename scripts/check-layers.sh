#!/usr/bin/env bash
# Checks that each folder of the service includes only its own headers and
# those of the folders it may use: the ones its library in
# service/CMakeLists.txt links. The build's include roots already refuse
# a folder it can't reach at all; this also refuses one it reaches only
# through another, so that a use stays visible in the table.
#   check-layers.sh [SERVICE_DIR]   exits 1 and names every wrong include
set -euo pipefail
service=${1:-$(cd "$(dirname "$0")/../service" && pwd)}

# The layers and what each uses, as service/CMakeLists.txt declares them
# (plumdial_layer(FOLDER ... USES ...)), so that there is one table.
declare -A uses=()
while read -r folder used; do
  uses[$folder]=$used
done < <(awk '
  /^plumdial_layer\(/ { sub(/^plumdial_layer\(/, ""); folder = $1; used[folder] = ""; order[++n] = folder }
  folder != "" && /^  USES / { sub(/^  USES /, ""); used[folder] = $0 }
  folder != "" && /^\)/ { folder = "" }
  END { for (i = 1; i <= n; i++) print order[i], used[order[i]] }
' "$service/CMakeLists.txt")
if (( ${#uses[@]} == 0 )); then
  echo "check-layers: found no plumdial_layer( in $service/CMakeLists.txt" >&2
  exit 1
fi
# The fuzz entry points are no layer: they drive the calendar code and the
# multistatus reader, built alone for the fuzzer.
uses[fuzz]="common calendar connections"

status=0
for folder in $(ls "$service"); do
  [[ -d "$service/$folder" ]] || continue
  # The tests and their support see the whole tree.
  [[ "$folder" == testing ]] && continue
  if [[ ! -v "uses[$folder]" ]]; then
    echo "check-layers: $folder/ is in no layer: make it a plumdial_layer in service/CMakeLists.txt" >&2
    status=1
    continue
  fi
  allowed=" $folder ${uses[$folder]} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"${rest#*:}")
    if [[ "$allowed" != *" $included "* ]]; then
      echo "check-layers: ${file#"$service"/}:$line includes $included/, which $folder/ may not use" >&2
      status=1
    fi
  done < <(find "$service/$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.hpp' \) ! -name '*_test.cpp' \
             -exec grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' {} +)
done
exit $status
