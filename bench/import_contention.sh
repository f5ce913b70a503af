#!/usr/bin/env bash
# Another user's feed while one user imports a large calendar through
# POST /api/calendars/import: the shared benchmark data set written
# PLUMDIAL_BENCH_SCALE times into one file (default 18: 95,400 events), imported
# by one user while a second user, who has the data set once, reads their feed
# for 2026-10-14 back to back on one keep-alive connection. Prints the import's
# wall time and the feed's median, p99 and slowest answer while it ran.
#
#   bench/import_contention.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default bench/gen_dataset.py).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/service.sh
require_generator

# The reader: the data set once, signed in as bench@example.com.
start_service_with_dataset >/dev/null
reader_token="$token"
curl -sf -o /dev/null "$origin/api/google/events?date=2026-10-14" -H "Authorization: Bearer $reader_token"

# The importer, with the large file.
mv "$work/dataset" "$work/dataset-once"
PLUMDIAL_BENCH_SCALE="${PLUMDIAL_BENCH_SCALE:-18}" generate_dataset
curl -sf -o /dev/null "$origin/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"importer@example.com","password":"plum-bench-42"}'
importer_token="$(curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" \
  -H 'Content-Type: application/json' -d '{"email":"importer@example.com","password":"plum-bench-42"}' \
  | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"
curl -sf -o /dev/null "$origin/api/google/events?date=2026-10-14" -H "Authorization: Bearer $importer_token"
file="$work/dataset/calendar.ics"
reader_events="$(grep -c '^BEGIN:VEVENT' "$work/dataset-once/calendar.ics")"
echo "import: $(du -h "$file" | cut -f1), $(grep -c '^BEGIN:VEVENT' "$file") VEVENTs; reader: $reader_events events"

python3 - "$origin" "$reader_token" "$importer_token" "$file" <<'PY'
import http.client, statistics, sys, threading, time, urllib.parse
origin, reader, importer, path = sys.argv[1:5]
host = urllib.parse.urlparse(origin)
done = threading.Event()
latencies = []

def read_feeds():
    conn = http.client.HTTPConnection(host.hostname, host.port)
    while not done.is_set():
        start = time.perf_counter()
        conn.request("GET", "/api/google/events?date=2026-10-14", headers={"Authorization": "Bearer " + reader})
        answer = conn.getresponse()
        answer.read()
        if answer.status == 200:
            latencies.append((time.perf_counter() - start) * 1000)

body = open(path, "rb").read()
reader_thread = threading.Thread(target=read_feeds)
reader_thread.start()
time.sleep(0.5)
before = len(latencies)
conn = http.client.HTTPConnection(host.hostname, host.port, timeout=600)
start = time.perf_counter()
conn.request("POST", "/api/calendars/import?name=calendar.ics", body=body,
             headers={"Authorization": "Bearer " + importer, "Content-Type": "text/calendar"})
answer = conn.getresponse()
text = answer.read().decode()
took = time.perf_counter() - start
done.set()
reader_thread.join()
during = sorted(latencies[before:])
print(f"import answered {answer.status} in {took:.2f} s: {text[:160]}")
if during:
    p99 = during[min(len(during) - 1, int(len(during) * 0.99))]
    print(f"feed during the import: {len(during)} reads, median {statistics.median(during):.1f} ms, "
          f"p99 {p99:.1f} ms, slowest {during[-1]:.1f} ms")
PY
