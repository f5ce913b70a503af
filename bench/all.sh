#!/usr/bin/env bash
# Every benchmark, one after another, each summing itself up in its last lines (`make bench`).
# The service figures use the shared data set (see service.sh); the browser ones Debian's
# Chromium; the start-up one the built shell under Xvfb. Takes a quarter of an hour or more:
# Radicale writes one file per event when it is loaded.
set -uo pipefail
cd "$(dirname "$0")/.."

run() {
  local title=$1
  shift
  echo "== $title"
  "$@" 2>&1 | grep -v '^Imported \|^loading ' | tail -n 4
}

run "start-up: exec → first paint, memory" bench/startup.sh
run "feed, repeated read (data set ×1)" bench/feed_latency.sh
run "feed after a change (data set ×1)" bench/feed_cold.sh
run "feed after a change (×10 in one range)" env PLUMDIAL_BENCH_SCALE=10 bench/feed_cold.sh
run "feed after a change (×10 over ten years)" env PLUMDIAL_BENCH_SCALE=10 PLUMDIAL_BENCH_SPREAD=1 bench/feed_cold.sh
run "feed against Radicale's REPORT" bench/radicale_compare.sh
run "event change" bench/change_latency.sh
run "week drawn in Chromium" bench/render_week.sh
run "drag frames in Chromium" bench/drag_frames.sh
run "CalDAV account sync" bench/caldav_sync.sh
run "durability of a change" python3 bench/durability.py
