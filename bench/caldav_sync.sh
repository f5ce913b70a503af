#!/usr/bin/env bash
# A CalDAV account's sync with the shared benchmark data set: Radicale (Debian's CalDAV
# server) holds the 5,300 events in one collection; plumdial-service connects to it
# (POST /api/apple/connections answers once discovery and the first sync are done), then
# 10 events change on the server and the feed is polled until it shows all of them (the
# service syncs every second here), then the feed for 2026-10-14 is read 200 times with
# the account mirrored (wrk, one connection).
#
#   bench/caldav_sync.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v radicale >/dev/null || { echo "radicale is missing: apt-get install radicale" >&2; exit 1; }
source bench/service.sh
require_generator
generate_dataset

"$binary" --listen 127.0.0.1:0 --data "$work/data" --no-rate-limits --sync-interval 1 2>"$work/log" &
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

python3 - "$origin" "$token" "http://127.0.0.1:$radicale_port" <<'PY'
import base64, json, re, sys, time, urllib.request

origin, token, dav = sys.argv[1:]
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
print("first sync of 5,300 resources: %.1f s (the feed then shows %d occurrences of the account for 2026-10-14)"
      % (first, len(mirrored)))

listing = dav_call("PROPFIND", "/bench/calendar/", b'<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>',
                   {"Depth": "1", "Content-Type": "application/xml"})
hrefs = [h for h in re.findall(r"<(?:\w+:)?href>([^<]+)</(?:\w+:)?href>", listing) if h.endswith(".ics")]
singles = []
for href in hrefs:
    text = dav_call("GET", href)
    if "RRULE" not in text and "DTSTART;TZID=Europe/Berlin:202610" in text:
        singles.append((href, text))
    if len(singles) == 10:
        break
for i, (href, text) in enumerate(singles):
    changed = re.sub(r"SUMMARY:[^\r\n]*", "SUMMARY:Changed on the server %d" % i, text, count=1)
    dav_call("PUT", href, changed.encode(), {"Content-Type": "text/calendar; charset=utf-8"})
began = time.perf_counter()
while True:
    titles = {e["title"] for e in service("/api/google/events?date=2026-10-14&overview=extended")["events"]}
    if all("Changed on the server %d" % i in titles for i in range(len(singles))):
        break
    if time.perf_counter() - began > 120:
        sys.exit("the changes never arrived")
    time.sleep(0.05)
print("10 events changed on the server: in the feed %.2f s after the last PUT (sync every 1 s)"
      % (time.perf_counter() - began))
PY

cat >"$work/feed.lua" <<LUA
wrk.path = "/api/google/events?date=2026-10-14&refresh=0&desktopRefresh=0&overview=extended"
wrk.headers["Authorization"] = "Bearer $token"
$(latency_report_lua 200 1)
LUA
echo "feed for 2026-10-14 with the account mirrored (1 connection):"
wrk -t1 -c1 -d60s --timeout 30s -s "$work/feed.lua" "$origin" | sed -n '/^requests\|^latency/p'
