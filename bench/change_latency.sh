#!/usr/bin/env bash
# POST /api/google/events/change over loopback: median and p99 latency of
# update requests (a move of one single event, alternating between two
# times, no etag) with the shared benchmark data set imported into one
# user's local calendar. Uses wrk with one connection, 500 requests.
#
#   bench/change_latency.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default ../shared/bench/gen_dataset.py beside the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
generator="${PLUMDIAL_DATASET_SCRIPT:-../shared/bench/gen_dataset.py}"
[[ -f "$generator" ]] || { echo "no data set generator at $generator: set PLUMDIAL_DATASET_SCRIPT" >&2; exit 1; }
source bench/service.sh

python3 "$generator" --out "$work/dataset" >/dev/null
start_service
token="$(curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"plum-bench-42"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"

"$binary" import --user bench@example.com --data "$work/data" "$work/dataset/calendar.ics" | head -1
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
local count = 0
request = function()
  return wrk.format(nil, nil, nil, bodies[count % 2 + 1])
end
response = function(status, headers, body)
  count = count + 1
  if count >= 500 then wrk.thread:stop() end
end
done = function(summary, latency, requests)
  local failed = summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write
    + summary.errors.timeout
  io.write(string.format("requests: %d, %d failed\n", summary.requests, failed))
  io.write(string.format("latency median: %.2f ms, p99: %.2f ms\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
LUA

echo "plumdial-service event updates with the shared data set (5,000 events, 300 series), $(nproc) cores, 1 connection"
wrk -t1 -c1 -d60s --timeout 30s -s "$work/change.lua" "$origin" | sed -n '/^requests\|^latency/p'
