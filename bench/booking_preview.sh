#!/usr/bin/env bash
# Booking links over loopback, with the shared benchmark data set imported into
# the owner's local calendar (its events are the busy time):
# - POST /api/bookings/options with preview: median and p99 over 200 requests
#   for a link of 100 windows (17:00–01:00 UTC every 1.78 days, so 180 days; the
#   data set keeps 07:00–20:00 in Berlin busy, so the evenings hold the slots);
# - GET of the link's public page: median and p99 over 200 requests (the page is
#   rendered whole before its first byte, so this is its time to first byte).
# Uses wrk with one connection.
#
#   bench/booking_preview.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/service.sh
require_generator

start_service_with_dataset
settings="$(curl -sf "$origin/api/bookings/options" -H "Authorization: Bearer $token" | python3 -c '
import datetime, json, sys
calendar = [c for c in json.load(sys.stdin)["calendars"] if c["writable"]][0]
day = datetime.datetime.now(datetime.timezone.utc).replace(hour=17, minute=0, second=0, microsecond=0)
windows = []
for i in range(100):
    start = day + datetime.timedelta(days=1 + i * 1.78)
    start = start.replace(hour=17, minute=0)
    windows.append({"start": start.strftime("%Y-%m-%dT%H:%M:00.000Z"),
                    "end": (start + datetime.timedelta(hours=8)).strftime("%Y-%m-%dT%H:%M:00.000Z")})
print(json.dumps({"title": "Bench", "account_id": calendar["accountId"], "calendar_id": calendar["calendarId"],
                  "conflict_calendars": [], "duration_minutes": 30, "timezone": "Europe/Berlin",
                  "windows": windows, "notice_minutes": 0, "buffer_before": 10, "buffer_after": 10}))')"
preview="$(python3 -c 'import json,sys; print(json.dumps({"settings": json.loads(sys.argv[1]), "preview": True}))' "$settings")"
slots="$(curl -sf "$origin/api/bookings/options" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "$preview" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["slots"]))')"
url="$(curl -sf "$origin/api/bookings/links" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "$(python3 -c 'import json,sys; print(json.dumps({"action": "create", "settings": json.loads(sys.argv[1])}))' "$settings")" \
  | python3 -c 'import json,sys; print(json.load(sys.stdin)["url"])')"

body_lua="$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$preview")"
cat >"$work/preview.lua" <<LUA
wrk.method = "POST"
wrk.path = "/api/bookings/options"
wrk.body = $body_lua
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
$(latency_report_lua 200 2)
LUA
cat >"$work/page.lua" <<LUA
wrk.path = "${url#"$origin"}"
$(latency_report_lua 200 2)
LUA

echo "booking preview: 100 windows over 180 days, $slots slots, $(nproc) cores, 1 connection"
run_wrk -t1 -c1 -d60s --timeout 30s -s "$work/preview.lua" "$origin" | sed -n '/^requests\|^latency/p'
echo "public booking page ($slots slots):"
run_wrk -t1 -c1 -d60s --timeout 30s -s "$work/page.lua" "$origin" | sed -n '/^requests\|^latency/p'
