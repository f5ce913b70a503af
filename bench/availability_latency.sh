#!/usr/bin/env bash
# POST /api/google/availability over loopback: median and p99 latency over 200
# searches of 30 days (from 2026-10-14, Europe/Berlin, 60 minutes, 9 to 18)
# for the bench user with 5 guests who are users of the service, the shared
# benchmark data set imported into the bench user's and each guest's local
# calendar. Uses wrk with one connection.
#
#   bench/availability_latency.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default bench/gen_dataset.py).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/service.sh
require_generator

start_service_with_dataset
guests=()
for n in 1 2 3 4 5; do
  email="guest$n@example.com"
  curl -sf -o /dev/null "$origin/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"plum-bench-42\"}"
  "$binary" import --user "$email" --data "$work/data" "$work/dataset/calendar.ics" >/dev/null
  guests+=("\"$email\"")
done
guest_list="$(IFS=,; echo "${guests[*]}")"
account="local:$(python3 -c 'import base64,json,sys; p=sys.argv[1].split(".")[1]; print(json.loads(base64.urlsafe_b64decode(p + "=" * (-len(p) % 4)))["sub"])' "$token")"
body="{\"accountId\":\"$account\",\"from\":\"2026-10-13T22:00:00.000Z\",\"to\":\"2026-11-12T23:00:00.000Z\",\"duration\":60,\"timeZone\":\"Europe/Berlin\",\"guests\":[$guest_list],\"includeWeekends\":false,\"dayStart\":9,\"dayEnd\":18}"
answer="$(curl -sf "$origin/api/google/availability" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d "$body" \
  | python3 -c 'import json,sys; a=json.load(sys.stdin); print(len(a["slots"]), "slots, complete:", a["complete"])')"

cat >"$work/availability.lua" <<LUA
wrk.method = "POST"
wrk.path = "/api/google/availability"
wrk.body = '$body'
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
$(latency_report_lua 200 1)
LUA

echo "plumdial-service availability, 5 guests over 30 days: $answer, $(nproc) cores, 1 connection"
run_wrk -t1 -c1 -d60s --timeout 30s -s "$work/availability.lua" "$origin" | sed -n '/^requests\|^latency/p'
