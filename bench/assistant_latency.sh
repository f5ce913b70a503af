#!/usr/bin/env bash
# POST /api/assistant over loopback: median and p99 latency of the built-in
# engine's answers to questions (a day's agenda, free time in an afternoon,
# the next meeting with someone: one to three feed reads each, no writes)
# with the shared benchmark data set imported into one user's local
# calendar. Uses wrk with one connection, 500 requests.
#
#   bench/assistant_latency.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default bench/gen_dataset.py).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/service.sh
require_generator

start_service_with_dataset
body() { # message
  printf '{"message":"%s","stream":false,"timeZone":"Europe/Berlin","history":[]}' "$1"
}
check="$(curl -s -o /dev/null -w '%{http_code}' "$origin/api/assistant" -H "Authorization: Bearer $token" \
  -H 'Content-Type: application/json' -d "$(body "what is on tomorrow?")")"
[[ "$check" == 200 ]] || { echo "a question answered $check" >&2; exit 1; }

cat >"$work/assistant.lua" <<LUA
wrk.method = "POST"
wrk.path = "/api/assistant"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
local bodies = { [[$(body "what is on tomorrow?")]], [[$(body "am I free Friday afternoon?")]],
                 [[$(body "when is my next meeting with Ana?")]] }
$(latency_report_lua 500 2)
request = function()
  return wrk.format(nil, nil, nil, bodies[count % 3 + 1])
end
LUA

echo "plumdial-service assistant questions with the shared data set (5,000 events, 300 series), $(nproc) cores, 1 connection"
run_wrk -t1 -c1 -d60s --timeout 30s -s "$work/assistant.lua" "$origin" | sed -n '/^requests\|^latency/p'
