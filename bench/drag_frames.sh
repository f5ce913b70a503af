#!/usr/bin/env bash
# Frame intervals while dragging an event across a week of 1,000 timed events,
# in Debian's Chromium against the real service; see drag_frames.mjs for what
# is measured.
#
#   bench/drag_frames.sh            (RUNS=3 drags by default)
#   EVENTS=400 bench/drag_frames.sh (another number of events in the week)
#   PROFILE=1 bench/drag_frames.sh  (also the functions with the most self time)
#
# Needs build/plumdial-service (PLUMDIAL_SERVICE_BINARY to override) and
# /usr/bin/chromium (PLUMDIAL_CHROMIUM); builds the web UI into a temp dir.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/drag_frames.mjs "$@"
