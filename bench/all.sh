#!/usr/bin/env bash
# Every benchmark, one after another, each summing itself up in its last lines (`make bench`),
# then one table: each figure with its goal and what this run measured, and Radicale's answer
# to the same six weeks beside the feed's with the ratio. The service figures use the shared
# data set (see service.sh); the browser ones Debian's Chromium; the start-up one the built
# shell under Xvfb. Takes a quarter of an hour or more: Radicale writes one file per event
# when it is loaded.
#
#   bench/all.sh                  everything
#   bench/all.sh --service        the service's figures only
#
# PLUMDIAL_BENCH_BEFORE=DIR also runs the service's figures against the plumdial-service
# in DIR (an earlier build) and puts them in a column of their own, for a before and
# after from one run. The full outputs stay in PLUMDIAL_BENCH_LOGS (default: a new
# temporary directory, named at the end).
set -uo pipefail
cd "$(dirname "$0")/.."
only_service=""
[[ "${1:-}" == --service ]] && only_service=1
logs="${PLUMDIAL_BENCH_LOGS:-$(mktemp -d)}"
mkdir -p "$logs"
before="${PLUMDIAL_BENCH_BEFORE:-}"

# run NAME TITLE COMMAND...: the command's output goes to $logs/NAME.txt; its last lines here.
run() {
  local name=$1 title=$2
  shift 2
  echo "== $title"
  "$@" >"$logs/$name.txt" 2>&1
  grep -v '^Imported \|^loading ' "$logs/$name.txt" | tail -n 6
}

# The service's figures, against the build in PLUMDIAL_BUILD_DIR (default build/); $1 tags
# the log names, $2 the titles.
service_benches() {
  local tag=$1 label=$2
  run "feed_warm$tag" "feed, repeated read (data set ×1)$label" bench/feed_latency.sh
  run "feed_cold$tag" "feed after a change (data set ×1)$label" bench/feed_cold.sh
  run "feed_cold10$tag" "feed after a change (×10 in one range)$label" env PLUMDIAL_BENCH_SCALE=10 bench/feed_cold.sh
  run "feed_years$tag" "feed after a change (×10 over ten years)$label" \
    env PLUMDIAL_BENCH_SCALE=10 PLUMDIAL_BENCH_SPREAD=1 bench/feed_cold.sh
  run "feed_first$tag" "first feed after a launch (data set ×1)$label" bench/feed_first.sh
  run "feed_first10$tag" "first feed after a launch (×10 in one range)$label" env PLUMDIAL_BENCH_SCALE=10 bench/feed_first.sh
  run "change$tag" "event change$label" bench/change_latency.sh
  run "load$tag" "64 clients, mixed reads and changes, 60 s$label" bench/load.sh --long
}

if [[ -z "$only_service" ]]; then
  run startup "start-up: exec → first paint, memory" bench/startup.sh
  run startup_week "start-up: signed in, exec → the week drawn from the snapshot, memory" bench/startup_week.sh
  run webkit_floor "memory of a bare WebKitGTK window, the floor under the app's" bench/webkit_floor.sh
fi
service_benches "" ""
if [[ -n "$before" ]]; then
  PLUMDIAL_BUILD_DIR="$before" service_benches "_before" " — $before"
fi
run radicale "feed against Radicale's REPORT" bench/radicale_compare.sh
if [[ -z "$only_service" ]]; then
  run render_week "week drawn in Chromium" bench/render_week.sh
  run drag_frames "drag frames in Chromium" bench/drag_frames.sh
  run caldav_sync "CalDAV account sync" bench/caldav_sync.sh
  run durability "durability of a change" python3 bench/durability.py
fi

echo
python3 - "$logs" "$before" <<'PY'
import os, re, sys

logs, before = sys.argv[1], sys.argv[2]

def text(name):
    try:
        with open(os.path.join(logs, name + ".txt"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None

def find(name, pattern, form):
    """The last match of pattern in the log, written with form, or why not."""
    body = text(name)
    if body is None:
        return "not run"
    found = re.findall(pattern, body)
    if not found:
        return "no figure (see %s.txt)" % name
    groups = found[-1] if isinstance(found[-1], tuple) else (found[-1],)
    return form.format(*groups)

def number(name, pattern):
    body = text(name)
    found = re.findall(pattern, body) if body else []
    return float(found[-1].replace(",", "")) if found else None

P50_P99 = r"median:? ([\d.]+) ms, p99:? ([\d.]+) ms"
COLD = r"(\d+) events \((\d+) KB\), 100 reads: median ([\d.]+) ms, p99 ([\d.]+) ms"
LOAD = r"load: .*?(\d+) errors: median ([\d.]+) ms, p99 ([\d.]+) ms"
FIRST = r"(\d+) events, \d+ launches: median ([\d.]+) ms, slowest ([\d.]+) ms"
service = [
    ("GET /api/google/events, one date, data set ×1, repeated read", "p50 ≤ 10 ms, p99 ≤ 15 ms",
     "feed_warm", P50_P99, "p50 {0} ms, p99 {1} ms"),
    ("the same right after a change (built afresh)", "p50 ≤ 10 ms, p99 ≤ 15 ms",
     "feed_cold", COLD, "p50 {2} ms, p99 {3} ms ({0} occurrences)"),
    ("the same with --scale 10, after a change", "p50 ≤ 80 ms",
     "feed_cold10", COLD, "p50 {2} ms, p99 {3} ms ({0} occurrences)"),
    ("--scale 10 spread over ten years, after a change", "follows the range, not the years",
     "feed_years", COLD, "p50 {2} ms, p99 {3} ms ({0} occurrences)"),
    ("the first feed after a launch, data set ×1", "≤ 10 ms",
     "feed_first", FIRST, "p50 {1} ms, slowest {2} ms ({0} occurrences)"),
    ("the first feed after a launch, --scale 10", "≤ 100 ms",
     "feed_first10", FIRST, "p50 {1} ms, slowest {2} ms ({0} occurrences)"),
    ("POST /api/google/events/change, one connection", "—",
     "change", P50_P99, "p50 {0} ms, p99 {1} ms"),
    ("64 clients, mixed feed reads and changes, 60 s", "p99 ≤ 100 ms, 0 errors",
     "load", LOAD, "p50 {1} ms, p99 {2} ms, {0} errors"),
]
rows = []
for figure, goal, name, pattern, form in service:
    row = [figure, goal, find(name, pattern, form)]
    if before:
        row.append(find(name + "_before", pattern, form))
    rows.append(row)
for kind in ("read", "create", "update"):
    pattern = r"%s\s+(\d+) requests, (\d+) failed: median ([\d.]+) ms, p99 ([\d.]+) ms" % kind
    row = ["  of which %ss" % kind, "", find("load", pattern, "p50 {2} ms, p99 {3} ms ({0}, {1} failed)")]
    if before:
        row.append(find("load_before", pattern, "p50 {2} ms, p99 {3} ms ({0}, {1} failed)"))
    rows.append(row)

ours = number("radicale", r"plumdial-service feed .*?median ([\d.]+) ms")
theirs = number("radicale", r"Radicale .*?median ([\d.]+) ms")
if ours and theirs:
    radicale = "Radicale p50 %.2f ms, the feed's %.2f ms: %.0f×" % (theirs, ours, theirs / ours)
else:
    radicale = find("radicale", r"(Radicale .*)", "{0}")
row = ["Radicale's REPORT for the same six weeks, beside the feed", "(30× today)", radicale]
if before:
    old = number("feed_warm_before", r"median:? ([\d.]+) ms")
    row.append("the feed's %.2f ms: %.0f×" % (old, theirs / old) if old and theirs else "—")
rows.append(row)

others = [
    ("real shell, exec → first paint", "fast path without a GPU", "startup",
     r"median exec → first paint over \d+ runs: ([\d.]+) ms", "{0} ms"),
    ("total PSS of all processes, signed out, window shown", "—", "startup",
     r"total PSS[^\n]*?: ([\d.]+) MiB", "{0} MiB"),
    ("real shell, exec → week drawn from the snapshot (second launch)", "≤ 1.0 s median", "startup_week",
     r"exec → week drawn, median \| ([\d.]+) ms", "{0} ms"),
    ("total PSS of all processes, signed in, data set shown", "≤ 200 MiB", "startup_week",
     r"total PSS \(private\), \d+ s after drawn \| ([\d.]+) MiB \(([\d.]+) MiB\)", "{0} MiB ({1} MiB private)"),
    ("  beside it: a bare WebKitGTK window, one paragraph, no service", "(the engine's floor)", "webkit_floor",
     r"total PSS \(private\) \| ([\d.]+) MiB \(([\d.]+) MiB\)", "{0} MiB ({1} MiB private)"),
    ("Chromium, swipe → next week drawn, 400 events", "≤ 50 ms", "render_week",
     r"swipe → next week drawn[^\n]*?median ([\d.]+) ms", "{0} ms"),
    ("Chromium, navigation → week drawn from the snapshot", "≤ 400 ms", "render_week",
     r"from the saved snapshot: median ([\d.]+) ms", "{0} ms"),
    ("drag frame interval p95", "≤ 16.7 ms at 1,000 events", "drag_frames",
     r"frame interval: median ([\d.]+) ms, p95 ([\d.]+) ms.*\nframes missed: (\d+ of \d+)",
     "p95 {1} ms (median {0} ms), frames missed: {2}"),
    ("CalDAV first sync of the data set (5,300 resources)", "—", "caldav_sync",
     r"first sync of [\d,]+ resources: ([\d.]+) s", "{0} s"),
    ("CalDAV incremental sync, 10 changed events", "—", "caldav_sync",
     r"incremental sync with 10 events changed on the server: ([\d.]+) s", "{0} s"),
    ("feed with the CalDAV account mirrored", "—", "caldav_sync", P50_P99, "p50 {0} ms, p99 {1} ms"),
]
for figure, goal, name, pattern, form in others:
    if text(name) is None:
        continue
    row = [figure, goal, find(name, pattern, form)]
    if before:
        row.append("—")
    rows.append(row)

head = ["figure", "goal", "measured"] + (["before (%s)" % before] if before else [])
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PY
echo "(full outputs in $logs)"
