#!/usr/bin/env bash
# Start-up time and idle memory of the built app; see startup.mjs for what is measured.
# The DMABUF renderer stays on unless the caller turns it off (WEBKIT_DISABLE_DMABUF_RENDERER=1).
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/startup.mjs
