#!/usr/bin/env bash
# The same six weeks (2026-09-28 → 2026-11-09) from the shared benchmark data
# set, asked of plumdial-service (GET /api/google/events for 2026-10-14, whose
# window is exactly those weeks) and of Radicale, Debian's CalDAV server, loaded
# with one PUT of calendar.ics to a calendar collection and answering a
# calendar-query REPORT with that time range. Both over loopback with wrk, one
# connection, 200 requests each; prints median and p99 of each and the ratio.
#
#   bench/radicale_compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v radicale >/dev/null || { echo "radicale is missing: apt-get install radicale" >&2; exit 1; }
source bench/service.sh
require_generator

start_service_with_dataset

radicale_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
radicale --server-hosts "127.0.0.1:$radicale_port" --auth-type none --rights-type owner_only \
  --storage-filesystem-folder "$work/radicale" --logging-level warning 2>"$work/radicale.log" &
radicale_pid=$!
trap 'kill "$radicale_pid" 2>/dev/null; wait "$radicale_pid" 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$radicale_port/" && break; sleep 0.1; done
# Uploading 5,300 events takes Radicale minutes: it writes one file per object.
echo "loading Radicale…"
collection="http://127.0.0.1:$radicale_port/bench/calendar/"
# With authentication off Radicale takes the user from the Basic credentials as
# given; owner_only then lets that user write its own collections.
status="$(curl -s -u bench:bench -o /dev/null -w '%{http_code}' -X PUT "$collection" -H 'Content-Type: text/calendar' \
  --data-binary @"$work/dataset/calendar.ics")"
[[ "$status" == 201 || "$status" == 204 ]] || { echo "Radicale refused the calendar upload ($status)" >&2; cat "$work/radicale.log" >&2; exit 1; }

cat >"$work/report.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <D:prop><D:getetag/><C:calendar-data/></D:prop>
  <C:filter><C:comp-filter name="VCALENDAR"><C:comp-filter name="VEVENT">
    <C:time-range start="20260928T000000Z" end="20261109T000000Z"/>
  </C:comp-filter></C:comp-filter></C:filter>
</C:calendar-query>
XML
matches="$(curl -s -u bench:bench -X REPORT "$collection" -H 'Depth: 1' -H 'Content-Type: application/xml' \
  --data-binary @"$work/report.xml" | grep -o '<\([a-zA-Z]*:\)\?response>' | wc -l)"
feed_events="$(curl -sf "$origin/api/google/events?date=2026-10-14&overview=extended" -H "Authorization: Bearer $token" \
  | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["events"]))')"

# One wrk run: 200 requests on one connection; prints "median p99" in ms.
measure() {
  local script="$1" url="$2"
  cat >>"$script" <<'LUA'
local count = 0
response = function(status, headers, body)
  count = count + 1
  if status >= 300 then io.stderr:write("unexpected status " .. status .. "\n") end
  if count == 200 then
    wrk.thread:stop()
    local done_file = os.getenv("PLUMDIAL_WRK_DONE")
    if done_file then io.open(done_file, "w"):close() end
  end
end
done = function(summary, latency, requests)
  io.write(string.format("%.2f %.2f\n", latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
LUA
  run_wrk -t1 -c1 -d1200s --timeout 30s -s "$script" "$url" | tail -1
}

cat >"$work/feed.lua" <<LUA
wrk.path = "/api/google/events?date=2026-10-14&overview=extended"
wrk.headers["Authorization"] = "Bearer $token"
LUA
python3 - "$work/report.xml" >"$work/report.lua" <<'PY'
import json, sys
body = open(sys.argv[1]).read()
print('wrk.method = "REPORT"')
print('wrk.path = "/bench/calendar/"')
print('wrk.headers["Depth"] = "1"')
print('wrk.headers["Authorization"] = "Basic YmVuY2g6YmVuY2g="')
print('wrk.headers["Content-Type"] = "application/xml"')
print('wrk.body = ' + json.dumps(body))
PY

read -r ours_median ours_p99 < <(measure "$work/feed.lua" "$origin")
read -r theirs_median theirs_p99 < <(measure "$work/report.lua" "http://127.0.0.1:$radicale_port")
echo "plumdial-service feed (2026-10-14, $feed_events occurrences): median $ours_median ms, p99 $ours_p99 ms"
echo "Radicale $(radicale --version) calendar-query ($matches matching objects): median $theirs_median ms, p99 $theirs_p99 ms"
python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:]); print(f'Radicale / plumdial-service: median {c/a:.1f}×, p99 {d/b:.1f}×')" \
  "$ours_median" "$ours_p99" "$theirs_median" "$theirs_p99"
