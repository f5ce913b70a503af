#!/usr/bin/env bash
# GET /api/google/events/search over loopback: median and p99 latency per query
# and over all of them, with the shared benchmark data set imported into one
# user's local calendar (PLUMDIAL_BENCH_SCALE=10 for ten sets). The queries run
# from common words (hundreds of events, series among them) through two
# characters (matched without the trigram index) to words found nowhere.
#
#   bench/search_latency.sh [REQUESTS_PER_QUERY]
set -euo pipefail
cd "$(dirname "$0")/.."
requests="${1:-200}"
command -v wrk >/dev/null || wrk() { :; } # service.sh insists on wrk; this script does not use it
source bench/service.sh
require_generator
start_service_with_dataset

python3 - "$origin" "$token" "$requests" <<'PY'
import http.client, sys, time, urllib.parse

origin, token, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
host, port = urllib.parse.urlsplit(origin).hostname, urllib.parse.urlsplit(origin).port
queries = ["review", "budget review", "Standup Demo", "#42", "re", "dentist gym", "nothing-like-this",
           "東京会議", '"NEAR(*', "x" * 400]
connection = http.client.HTTPConnection(host, port)

def get(q):
    path = "/api/google/events/search?" + urllib.parse.urlencode({"q": q, "date": "2026-10-14"})
    start = time.perf_counter()
    connection.request("GET", path, headers={"Authorization": "Bearer " + token})
    response = connection.getresponse()
    body = response.read()
    elapsed = (time.perf_counter() - start) * 1000
    assert response.status == 200, (response.status, body[:200])
    return elapsed, body.count(b'"googleEventId"')

def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]

everything = []
for q in queries:
    get(q)  # the first asks the disk; the figures are for a warm service
    times, found = [], 0
    for _ in range(count):
        elapsed, found = get(q)
        times.append(elapsed)
    everything += times
    print(f"{q[:24]!r:28} {found:3d} found  median {pct(times, 50):6.2f} ms  p99 {pct(times, 99):6.2f} ms")
print(f"all queries: {len(everything)} requests, median {pct(everything, 50):.2f} ms, p99 {pct(everything, 99):.2f} ms")
PY
