#!/usr/bin/env bash
# POST /api/google/events/change over loopback: median and p99 latency of
# update requests (a move of one single event, alternating between two
# times, no etag) with the shared benchmark data set imported into one
# user's local calendar. Uses wrk with one connection, 500 requests.
#
#   bench/change_latency.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default bench/gen_dataset.py).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/service.sh
require_generator

start_service_with_dataset
# A single (not repeating) event of 2026-10-14 and its calendar.
read -r account calendar event < <(curl -sf "$origin/api/google/events?date=2026-10-14&overview=extended" \
  -H "Authorization: Bearer $token" | python3 -c '
import json, sys
feed = json.load(sys.stdin)
e = next(e for e in feed["events"] if not e.get("recurring") and e["start"]["dateTime"].startswith("2026-10-14"))
print(e["accountId"], e["calendarId"], e["googleEventId"])')

body() { # start hour (UTC) of the moved event
  printf '{"action":"update","accountId":"%s","calendarId":"%s","eventId":"%s","title":"Bench move","start":"2026-10-14T%02d:00:00.000Z","end":"2026-10-14T%02d:30:00.000Z","allDay":false,"timeZone":"Europe/Berlin","colorId":"1"}' \
    "$account" "$calendar" "$event" "$1" "$1"
}
check="$(curl -s -o /dev/null -w '%{http_code}' "$origin/api/google/events/change" -H "Authorization: Bearer $token" \
  -H 'Content-Type: application/json' -d "$(body 9)")"
[[ "$check" == 200 ]] || { echo "an update answered $check" >&2; exit 1; }

cat >"$work/change.lua" <<LUA
wrk.method = "POST"
wrk.path = "/api/google/events/change"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
local bodies = { [[$(body 8)]], [[$(body 10)]] }
$(latency_report_lua 500 2)
request = function()
  return wrk.format(nil, nil, nil, bodies[count % 2 + 1])
end
LUA

echo "plumdial-service event updates with the shared data set (5,000 events, 300 series), $(nproc) cores, 1 connection"
run_wrk -t1 -c1 -d60s --timeout 30s -s "$work/change.lua" "$origin" | sed -n '/^requests\|^latency/p'
