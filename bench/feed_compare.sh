#!/usr/bin/env bash
# Whether two builds of the service answer the same feed bytes for the same
# data: the shared data set imported with build A, its feeds for a few dates
# read by A, then by B on a copy of the same data; then B changes a few events
# and reads the feeds again (texts kept from before the change in play) and a
# fresh start of B reads them once more (nothing kept). Prints one line per
# comparison and exits non-zero when any differ.
#
#   bench/feed_compare.sh BUILD_DIR_A BUILD_DIR_B
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 2 ]] || { echo "usage: bench/feed_compare.sh BUILD_DIR_A BUILD_DIR_B" >&2; exit 2; }
first="$1" second="$2"
PLUMDIAL_BUILD_DIR="$first" source bench/service.sh
require_generator
generate_dataset
dates=(2026-10-14 2026-03-02 2026-12-28 2027-01-05)

stop_build() {
  kill "$service_pid" && wait "$service_pid" 2>/dev/null || true
  service_pid=""
}
sign_in() {
  curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" -H 'Content-Type: application/json' \
    -d '{"email":"bench@example.com","password":"plum-bench-42"}' \
    | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])'
}
# Reads the feeds of every date into files named $1-<date>.
read_feeds() {
  local token
  token="$(sign_in)"
  for d in "${dates[@]}"; do
    curl -sf "$origin/api/google/events?date=$d&overview=extended" -H "Authorization: Bearer $token" >"$work/$1-$d"
  done
}
compare() {
  local status=0
  for d in "${dates[@]}"; do
    if cmp -s "$work/$1-$d" "$work/$2-$d"; then
      echo "$d $1 = $2 ($(wc -c <"$work/$1-$d") bytes)"
    else
      echo "$d $1 ≠ $2"
      status=1
    fi
  done
  return "$status"
}

start_service
"$binary" import --user bench@example.com --data "$work/data" "$work/dataset/calendar.ics" >/dev/null
read_feeds a
stop_build

launch_service "$second/plumdial-service"
read_feeds b
# Changes: new events on the first date, one of them moved, and a single
# event of the data set retitled.
token="$(sign_in)"
read -r account calendar single < <(python3 -c '
import json, sys
feed = json.load(open(sys.argv[1]))
own = next(c for c in feed["calendars"] if c["accessRole"] == "owner")
event = next(e for e in feed["events"] if not e.get("recurring") and e["calendarId"] == own["id"])
print(own["accountId"], own["id"], event["googleEventId"])' "$work/b-${dates[0]}")
change() {
  curl -sf "$origin/api/google/events/change" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"action\":\"$1\",\"accountId\":\"$account\",\"calendarId\":\"$calendar\",\"eventId\":\"$2\",\"title\":\"$3\",\"start\":\"$4\",\"end\":\"$5\",\"allDay\":false,\"timeZone\":\"Europe/Berlin\"}"
}
made=""
for n in 1 2 3; do
  made="$(change create "" "Compare $n" "2026-10-14T0$n:00:00.000Z" "2026-10-14T0$n:30:00.000Z" \
    | python3 -c 'import json,sys; print(json.load(sys.stdin)["eventId"])')"
done
change update "$made" "Compare moved" "2026-10-15T08:00:00.000Z" "2026-10-15T09:00:00.000Z" >/dev/null
change update "$single" "Retitled" "2026-10-13T10:00:00.000Z" "2026-10-13T11:00:00.000Z" >/dev/null
read_feeds changed
stop_build

launch_service "$second/plumdial-service"
read_feeds fresh
stop_build

status=0
compare a b || status=1
compare changed fresh || status=1
exit "$status"
