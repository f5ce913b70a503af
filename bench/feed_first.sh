#!/usr/bin/env bash
# The first feed after a launch: the service is stopped and started again on the same
# data folder, as it is with the shell, and the first GET /api/google/events for one
# date (default 2026-10-14) is timed. Whatever the service keeps in memory is gone; what
# it keeps in the store is not. Prints the median and slowest of PLUMDIAL_FIRST_ROUNDS
# launches (default 7), then the second read of the same launch for comparison.
#
#   bench/feed_first.sh [DATE]
#   PLUMDIAL_BENCH_SCALE=10 bench/feed_first.sh       ten sets in one range
set -euo pipefail
cd "$(dirname "$0")/.."
day="${1:-2026-10-14}"
rounds="${PLUMDIAL_FIRST_ROUNDS:-7}"
source bench/service.sh
require_generator

start_service_with_dataset
feed_path="/api/google/events?date=$day&refresh=0&desktopRefresh=0&overview=extended"
# The first read after the import fills whatever the service keeps across launches.
curl -sf -o /dev/null "$origin$feed_path" -H "Authorization: Bearer $token"
: >"$work/times"
for _ in $(seq "$rounds"); do
  kill "$service_pid" && wait "$service_pid" 2>/dev/null || true
  launch_service
  curl -sf -o /dev/null -w '%{time_total} ' "$origin$feed_path" -H "Authorization: Bearer $token" >>"$work/times"
  curl -sf -o "$work/feed.json" -w '%{time_total}\n' "$origin$feed_path" -H "Authorization: Bearer $token" \
    >>"$work/times"
done
python3 - "$work/times" "$work/feed.json" "$day" <<'PY'
import json, statistics, sys
rows = [tuple(float(x) * 1000 for x in line.split()) for line in open(sys.argv[1]) if line.strip()]
events = len(json.load(open(sys.argv[2]))["events"])
first, second = [r[0] for r in rows], [r[1] for r in rows]
print("first feed after launch for %s: %d events, %d launches: median %.1f ms, slowest %.1f ms; "
      "second read median %.1f ms" % (sys.argv[3], events, len(rows), statistics.median(first), max(first),
                                      statistics.median(second)))
PY
