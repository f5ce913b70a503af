#!/usr/bin/env bash
# Save in the editor → the status item's new title, in the real shell (see
# save_to_status.mjs). Needs the built shell and service (make build); nothing
# else may be listening on the service's port 47821.
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/save_to_status.mjs
