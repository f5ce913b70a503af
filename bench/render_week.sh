#!/usr/bin/env bash
# Drawing time of the calendar week with 400 timed events, until painted, in
# Debian's Chromium against the real service; see render_week.mjs for what is
# measured.
#
#   bench/render_week.sh            (RUNS=10 by default)
#   PROFILE=1 bench/render_week.sh  (also the functions with the most self time)
#   TRACE=dir bench/render_week.sh  (Chromium traces for the performance panel)
#
# Needs build/plumdial-service (PLUMDIAL_SERVICE_BINARY to override) and
# /usr/bin/chromium (PLUMDIAL_CHROMIUM); builds the web UI into a temp dir.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/render_week.mjs "$@"
