#!/usr/bin/env bash
# GET /api/google/events right after a change: median and p99 latency of 100 feed reads for
# one date (default 2026-10-14), each preceded by a move of one event, so no finished answer
# can be served again and every read builds its feed. feed_latency.sh measures the repeated
# read of an unchanged calendar; this is the other half.
#
#   bench/feed_cold.sh [DATE]
#   PLUMDIAL_BENCH_SCALE=10 bench/feed_cold.sh                       ten sets in one range
#   PLUMDIAL_BENCH_SCALE=10 PLUMDIAL_BENCH_SPREAD=1 bench/feed_cold.sh  ten years of history
#   PLUMDIAL_PERF=perf.data bench/feed_cold.sh                        with the service profiled
set -euo pipefail
cd "$(dirname "$0")/.."
day="${1:-2026-10-14}"
source bench/service.sh
require_generator

start_service_with_dataset
while_profiled python3 - "$origin" "$token" "$day" <<'PY'
import json, statistics, sys, time, urllib.request

origin, token, day = sys.argv[1:]
auth = {"Authorization": "Bearer " + token}

def call(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    headers = dict(auth, **({"Content-Type": "application/json"} if data else {}))
    with urllib.request.urlopen(urllib.request.Request(origin + path, data=data, headers=headers)) as r:
        return r.read()

feed_path = "/api/google/events?date=%s&refresh=0&desktopRefresh=0&overview=extended" % day
feed = json.loads(call(feed_path))
single = next(e for e in feed["events"] if not e.get("recurring") and "dateTime" in e["start"])
move = {"action": "update", "accountId": single["accountId"], "calendarId": single["calendarId"],
        "eventId": single["googleEventId"], "title": "Bench move", "allDay": False,
        "timeZone": "Europe/Berlin", "colorId": "1"}
times = []
for i in range(100):
    hour = 8 + i % 2
    call("/api/google/events/change",
         dict(move, start="%sT%02d:00:00.000Z" % (day, hour), end="%sT%02d:30:00.000Z" % (day, hour)))
    began = time.perf_counter()
    body = call(feed_path)
    times.append((time.perf_counter() - began) * 1000)
times.sort()
print("feed after a change for %s: %d events (%d KB), 100 reads: median %.1f ms, p99 %.1f ms" % (
    day, len(feed["events"]), len(body) // 1024, statistics.median(times), times[98]))
PY
