#!/usr/bin/env bash
# A CalDAV account's sync with the shared benchmark data set: Radicale (Debian's CalDAV
# server) holds the 5,300 events in one collection; plumdial-service connects to it
# (POST /api/apple/connections answers once discovery and the first sync are done). Then
# 10 events change on the server and the account is connected again, which syncs it
# before answering: that time, less the time of the same call with nothing changed
# (discovery and the check of the calendar's token), is the incremental sync. No
# background sync runs meanwhile. Last, the feed for 2026-10-14 is read 200 times with
# the account mirrored (wrk, one connection), as bench/feed_latency.sh reads it for a
# local calendar.
#
#   bench/caldav_sync.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v radicale >/dev/null || { echo "radicale is missing: apt-get install radicale" >&2; exit 1; }
source bench/service.sh
require_generator
generate_dataset

"$binary" --listen 127.0.0.1:0 --data "$work/data" --no-rate-limits --sync-interval 3600 2>"$work/log" &
service_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/log" 2>/dev/null && break; sleep 0.1; done
origin="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/log")"
key="$(sed -n 's/.*"publishableKey": *"\([^"]*\)".*/\1/p' plumdial.config.json)"
curl -sf -o /dev/null "$origin/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"plum-bench-42"}'
token="$(curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"plum-bench-42"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"

radicale_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
radicale --server-hosts "127.0.0.1:$radicale_port" --auth-type none --rights-type owner_only \
  --storage-filesystem-folder "$work/radicale" --logging-level warning 2>"$work/radicale.log" &
radicale_pid=$!
trap 'kill "$radicale_pid" 2>/dev/null; wait "$radicale_pid" 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$radicale_port/" && break; sleep 0.1; done
echo "loading Radicale with the data set…"
status="$(curl -s -u bench:bench -o /dev/null -w '%{http_code}' -X PUT "http://127.0.0.1:$radicale_port/bench/calendar/" \
  -H 'Content-Type: text/calendar' --data-binary @"$work/dataset/calendar.ics")"
[[ "$status" == 201 || "$status" == 204 ]] || { echo "Radicale refused the upload ($status)" >&2; exit 1; }

python3 - "$origin" "$token" "http://127.0.0.1:$radicale_port" "$service_pid" <<'PY'
import base64, json, re, sys, time, urllib.request

origin, token, dav, pid = sys.argv[1:]
basic = {"Authorization": "Basic " + base64.b64encode(b"bench:bench").decode()}

def service(path, body=None, method=None):
    data = None if body is None else json.dumps(body).encode()
    headers = {"Authorization": "Bearer " + token}
    if data: headers["Content-Type"] = "application/json"
    with urllib.request.urlopen(urllib.request.Request(origin + path, data=data, headers=headers, method=method)) as r:
        return json.loads(r.read() or b"null")

def dav_call(method, path, body=None, headers=None):
    request = urllib.request.Request(dav + path, data=body, method=method, headers={**basic, **(headers or {})})
    with urllib.request.urlopen(request) as r:
        return r.read().decode()

began = time.perf_counter()
service("/api/apple/connections", {"email": "bench", "password": "bench", "serverUrl": dav})
first = time.perf_counter() - began
feed = service("/api/google/events?date=2026-10-14&overview=extended")
mirrored = [e for e in feed["events"] if e["accountId"].startswith("apple:")]
peak = next(l.split()[1] for l in open("/proc/%s/status" % pid) if l.startswith("VmHWM:"))
print("first sync of 5,300 resources: %.1f s (the feed then shows %d occurrences of the account for 2026-10-14; "
      "the service's peak resident memory so far %.0f MiB)" % (first, len(mirrored), int(peak) / 1024))

listing = dav_call("PROPFIND", "/bench/calendar/", b'<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>',
                   {"Depth": "1", "Content-Type": "application/xml"})
hrefs = [h for h in re.findall(r"<(?:\w+:)?href>([^<]+)</(?:\w+:)?href>", listing) if h.endswith(".ics")]
singles = []
for href in hrefs:
    text = dav_call("GET", href)
    event = text[text.find("BEGIN:VEVENT"):]  # the VTIMEZONE before it has rules of its own
    if "RRULE" not in event and "DTSTART;TZID=Europe/Berlin:202610" in event:
        singles.append((href, text))
    if len(singles) == 10:
        break
def connect():
    began = time.perf_counter()
    service("/api/apple/connections", {"email": "bench", "password": "bench", "serverUrl": dav})
    return time.perf_counter() - began

unchanged = min(connect() for _ in range(3))
for i, (href, text) in enumerate(singles):
    changed = re.sub(r"SUMMARY:[^\r\n]*", "SUMMARY:Changed on the server %d" % i, text, count=1)
    dav_call("PUT", href, changed.encode(), {"Content-Type": "text/calendar; charset=utf-8"})
incremental = connect()
titles = {e["title"] for e in service("/api/google/events?date=2026-10-14&overview=extended")["events"]}
missing = [i for i in range(len(singles)) if "Changed on the server %d" % i not in titles]
if missing:
    sys.exit("the feed lacks changes %s after the sync" % missing)
# An event made here: the calendar's token is then older than the event, so the next
# sync asks after it by name besides asking for the changes since the token.
account = next(a["id"] for a in service("/api/google/events?date=2026-10-14")["accounts"] if a["id"].startswith("apple:"))
calendar = next(c["id"] for c in service("/api/google/events?date=2026-10-14")["calendars"] if c["accountId"] == account)
service("/api/google/events/change", {"action": "create", "eventId": "", "accountId": account, "calendarId": calendar,
                                      "title": "Made in Plumdial", "start": "2026-10-14T10:00:00.000Z",
                                      "end": "2026-10-14T11:00:00.000Z", "allDay": False, "timeZone": "Europe/Berlin"})
listed = connect()
print("sync after an event made in Plumdial (asked after by name): %.3f s" % (listed - unchanged))
print("incremental sync with %d events changed on the server: %.3f s (%.3f s for connecting again, of which "
      "%.3f s for discovery and the check of an unchanged calendar)" % (len(singles), incremental - unchanged,
                                                                       incremental, unchanged))
PY

cat >"$work/feed.lua" <<LUA
wrk.path = "/api/google/events?date=2026-10-14&refresh=0&desktopRefresh=0&overview=extended"
wrk.headers["Authorization"] = "Bearer $token"
$(latency_report_lua 200 1)
LUA
echo "feed for 2026-10-14 with the account mirrored (1 connection): $(wrk -t1 -c1 -d60s --timeout 30s \
  -s "$work/feed.lua" "$origin" | sed -n '/^requests\|^latency/p' | paste -sd ' ')"
