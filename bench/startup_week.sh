#!/usr/bin/env bash
# A signed-in user's second launch with the shared data set: exec → the week drawn from the
# snapshot, and the memory of all the app's processes with it shown; see startup_week.mjs.
#
#   bench/startup_week.sh            (RUNS=7, IDLE_SECONDS=10 by default)
#
# Needs build/plumdial and build/plumdial-service, WebKitWebDriver for the first launch, and
# the data set generator (PLUMDIAL_DATASET_SCRIPT, else bench/gen_dataset.py).
# WebKit's renderer is the shell's own choice unless the caller sets
# WEBKIT_DISABLE_DMABUF_RENDERER.
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/startup_week.mjs "$@"
