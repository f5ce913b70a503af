#!/usr/bin/env bash
# Start-up time and idle memory of the built app; see startup.mjs for what is measured.
# WebKit's renderer is the shell's own choice (off without a GPU render node) unless the caller
# sets WEBKIT_DISABLE_DMABUF_RENDERER.
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/startup.mjs
