#!/usr/bin/env bash
# GET /api/google/events over loopback: median and p99 latency over 200
# requests for one date (2026-10-14: the six-week window 2026-09-28 →
# 2026-11-09, 1,305 occurrences) with the shared benchmark data set imported
# into one user's local calendar. Uses wrk with one connection.
#
#   bench/feed_latency.sh [DATE]
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default ../shared/bench/gen_dataset.py beside the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
day="${1:-2026-10-14}"
generator="${PLUMDIAL_DATASET_SCRIPT:-../shared/bench/gen_dataset.py}"
[[ -f "$generator" ]] || { echo "no data set generator at $generator: set PLUMDIAL_DATASET_SCRIPT" >&2; exit 1; }
source bench/service.sh

python3 "$generator" --out "$work/dataset" >/dev/null
start_service
token="$(curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"plum-bench-42"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"

"$binary" import --user bench@example.com --data "$work/data" "$work/dataset/calendar.ics" | head -1
occurrences="$(curl -sf "$origin/api/google/events?date=$day&overview=extended" -H "Authorization: Bearer $token" \
  | python3 -c 'import json,sys; f=json.load(sys.stdin); print(len(f["events"]), f["range"]["from"], "→", f["range"]["to"])')"

cat >"$work/feed.lua" <<LUA
wrk.path = "/api/google/events?date=$day&refresh=0&desktopRefresh=0&overview=extended"
wrk.headers["Authorization"] = "Bearer $token"
local count = 0
response = function(status, headers, body)
  count = count + 1
  if count >= 200 then wrk.thread:stop() end
end
done = function(summary, latency, requests)
  local failed = summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write
    + summary.errors.timeout
  io.write(string.format("requests: %d, %d failed\n", summary.requests, failed))
  io.write(string.format("latency median: %.1f ms, p99: %.1f ms\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
LUA

echo "plumdial-service feed for $day: $occurrences events in range, $(nproc) cores, 1 connection"
wrk -t1 -c1 -d60s --timeout 30s -s "$work/feed.lua" "$origin" | sed -n '/^requests\|^latency/p'
