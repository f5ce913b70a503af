#!/usr/bin/env bash
# The service under load over loopback: 64 clients, each on its own keep-alive
# connection and its own session, sending mixed requests without pause — feed
# reads of days spread over the data set's two years (55 %), event creates (12 %),
# moves (10 %) and deletes (8 %) of the client's last new event, task changes
# (10 %) and refresh-token rotations (5 %) — as 4 users who each have the shared
# benchmark data set in their calendar. Prints the count, median, p99 and slowest
# answer per kind, the failures (transport errors and statuses outside 2xx), and
# one summary line; then the service's resident memory before the load, right
# after it (and its peak), and once it has been idle for PLUMDIAL_LOAD_SETTLE
# seconds (default 10): memory a burst took should go back.
#
#   bench/load.sh            15 s
#   bench/load.sh --long     60 s
#
# PLUMDIAL_LOAD_CLIENTS, PLUMDIAL_LOAD_USERS and PLUMDIAL_LOAD_SECONDS change the
# defaults, PLUMDIAL_LOAD_MIX the shares (as load_client takes them, e.g.
# read=70,create=15,update=15); PLUMDIAL_BUILD_DIR picks the build (default build/);
# PLUMDIAL_PERF=FILE records a perf profile of the service while the load runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${PLUMDIAL_LOAD_SECONDS:-15}"
[[ "${1:-}" == --long ]] && seconds=60
clients="${PLUMDIAL_LOAD_CLIENTS:-64}"
users="${PLUMDIAL_LOAD_USERS:-4}"
source bench/service.sh
require_generator

# The client is built here, beside the data, with the same HTTP library the
# service uses.
g++ -std=c++20 -O2 -pthread bench/load_client.cpp -o "$work/load_client" \
  $(pkg-config --cflags --libs cpp-httplib) || { echo "couldn’t build the load client" >&2; exit 1; }

generate_dataset
start_service
: >"$work/users"
for n in $(seq "$users"); do
  email="load$n@example.com"
  curl -sf -o /dev/null "$origin/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"plum-bench-42\"}"
  user_token="$(curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" \
    -H 'Content-Type: application/json' -d "{\"email\":\"$email\",\"password\":\"plum-bench-42\"}" \
    | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"
  # The first read makes the user's local calendar; the import fills it.
  curl -sf -o /dev/null "$origin/api/google/events?date=2026-10-14" -H "Authorization: Bearer $user_token"
  "$binary" import --user "$email" --data "$work/data" "$work/dataset/calendar.ics" >/dev/null
  curl -sf "$origin/api/google/events?date=2026-10-14&overview=extended" -H "Authorization: Bearer $user_token" \
    | python3 -c '
import json, sys
feed, token = json.load(sys.stdin), sys.argv[1]
calendar = next(c for c in feed["calendars"] if c["accessRole"] == "owner")
print(token, calendar["accountId"], calendar["id"], sys.argv[2])' "$user_token" "$email" >>"$work/users"
done

memory() { awk -v field="$1" '$1 == field ":" { printf "%d MiB", $2 / 1024 }' "/proc/$service_pid/status"; }
# Resident memory, and the part of it that is the heap's rather than mapped files' (the
# store's readers map the database, whose pages the kernel may drop at any time).
both() { echo "$(memory VmRSS) ($(memory RssAnon) heap)"; }
echo "plumdial-service under load: $clients clients, $users users (each with the data set), $seconds s, $(nproc) cores"
before="$(both)"
PLUMDIAL_LOAD_APIKEY="$key" while_profiled "$work/load_client" "$origin" "$work/users" "$clients" "$seconds" \
  "${PLUMDIAL_LOAD_MIX:-read=55,create=12,update=10,delete=8,task=10,refresh=5}"
after="$(both)"
settle="${PLUMDIAL_LOAD_SETTLE:-10}"
sleep "$settle"
echo "service memory (RSS): $before before, $after right after (peak $(memory VmHWM)), $(both) after ${settle} s idle"
