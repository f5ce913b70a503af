#!/usr/bin/env bash
# Checks that each folder of the service includes only its own headers and
# those of the folders it may use (the table below, the same as the libraries
# in service/CMakeLists.txt link). The build's include roots already refuse
# a folder it can't reach at all; this also refuses one it reaches only
# through another, so that a use stays visible in the table.
#   check-layers.sh [SERVICE_DIR]   exits 1 and names every wrong include
set -euo pipefail
service=${1:-$(cd "$(dirname "$0")/../service" && pwd)}

declare -A uses=(
  [common]=""
  [http]="common"
  [calendar]="common"
  [tasks]="common"
  [storage]="common calendar tasks"
  [auth]="common http storage"
  [connections]="common calendar storage"
  [health]="common http auth"
  [api]="common http calendar tasks storage auth connections"
  [app]="common http calendar tasks storage auth connections health api"
  [fuzz]="common calendar connections"
)

status=0
for folder in $(ls "$service"); do
  [[ -d "$service/$folder" ]] || continue
  # The tests and their support see the whole tree.
  [[ "$folder" == testing ]] && continue
  if [[ ! -v "uses[$folder]" ]]; then
    echo "check-layers: $folder/ is in no layer: add it to the table here and to service/CMakeLists.txt" >&2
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
