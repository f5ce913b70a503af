#!/usr/bin/env bash
# GET /api/google/events over loopback: median and p99 latency over 200
# requests for one date (2026-10-14: the six-week window 2026-09-28 →
# 2026-11-09, 1,305 occurrences) with the shared benchmark data set imported
# into one user's local calendar. Uses wrk with one connection.
#
#   bench/feed_latency.sh [DATE]
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default bench/gen_dataset.py).
set -euo pipefail
cd "$(dirname "$0")/.."
day="${1:-2026-10-14}"
source bench/service.sh
require_generator

start_service_with_dataset
occurrences="$(curl -sf "$origin/api/google/events?date=$day&overview=extended" -H "Authorization: Bearer $token" \
  | python3 -c 'import json,sys; f=json.load(sys.stdin); print(len(f["events"]), f["range"]["from"], "→", f["range"]["to"])')"

cat >"$work/feed.lua" <<LUA
wrk.path = "/api/google/events?date=$day&refresh=0&desktopRefresh=0&overview=extended"
wrk.headers["Authorization"] = "Bearer $token"
$(latency_report_lua 200 1)
LUA

echo "plumdial-service feed for $day: $occurrences events in range, $(nproc) cores, 1 connection"
run_wrk -t1 -c1 -d60s --timeout 30s -s "$work/feed.lua" "$origin" | sed -n '/^requests\|^latency/p'
