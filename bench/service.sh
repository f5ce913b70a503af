# Sourced by the service benchmarks: starts build/plumdial-service on a free loopback
# port in a throw-away data directory (rate limits off: a load test from one address
# would trip them within seconds), signs up the bench user, and stops it all on exit.
# Sets: binary, work, origin, key (and generator, token where the functions below ran).
binary="${PLUMDIAL_BUILD_DIR:-build}/plumdial-service"
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk" >&2; exit 1; }
[[ -x "$binary" ]] || { echo "no $binary: build the plumdial-service target first" >&2; exit 1; }

work="$(mktemp -d)"
service_pid=""
cleanup() {
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the service binary $1 (default: this build's) on $work/data and waits until it
# listens. Sets: service_pid, origin, key.
launch_service() {
  "${1:-$binary}" --listen 127.0.0.1:0 --data "$work/data" --no-rate-limits 2>"$work/log" &
  service_pid=$!
  for _ in $(seq 100); do
    grep -q 'listening on' "$work/log" 2>/dev/null && break
    sleep 0.1
  done
  origin="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/log")"
  [[ -n "$origin" ]] || { cat "$work/log" >&2; exit 1; }
  key="$(sed -n 's/.*"publishableKey": *"\([^"]*\)".*/\1/p' plumdial.config.json)"
}

start_service() {
  launch_service
  curl -sf -o /dev/null "$origin/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
    -d '{"email":"bench@example.com","password":"plum-bench-42"}'
}

# The shared benchmark data set's generator: PLUMDIAL_DATASET_SCRIPT, else the copy
# in bench/. Sets: generator.
require_generator() {
  generator="${PLUMDIAL_DATASET_SCRIPT:-bench/gen_dataset.py}"
  [[ -f "$generator" ]] || { echo "no data set generator at $generator: set PLUMDIAL_DATASET_SCRIPT" >&2; exit 1; }
}

# PLUMDIAL_BENCH_SCALE=N writes N standard sets into the one calendar; with
# PLUMDIAL_BENCH_SPREAD=1 set k moves k years back (ten years of history with N=10).
generate_dataset() {
  python3 "$generator" --out "$work/dataset" --scale "${PLUMDIAL_BENCH_SCALE:-1}" >/dev/null
  if [[ -n "${PLUMDIAL_BENCH_SPREAD:-}" ]]; then python3 bench/spread_years.py "$work/dataset/calendar.ics"; fi
}

# The service with the data set's calendar.ics imported for the bench user, who is
# signed in. Sets: token (and what start_service sets).
start_service_with_dataset() {
  generate_dataset
  start_service
  token="$(curl -sf "$origin/auth/v1/token?grant_type=password" -H "apikey: $key" -H 'Content-Type: application/json' \
    -d '{"email":"bench@example.com","password":"plum-bench-42"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"
  "$binary" import --user bench@example.com --data "$work/data" "$work/dataset/calendar.ics" | head -1
}

# wrk Lua that stops the thread after $1 responses and prints the request and
# failure counts and the median and p99 latency with $2 decimals. It declares
# `count`, the responses so far, for a request function placed after it, and
# tells run_wrk when it is done.
latency_report_lua() {
  cat <<LUA
local count = 0
response = function(status, headers, body)
  count = count + 1
  if count == $1 then
    wrk.thread:stop()
    local done_file = os.getenv("PLUMDIAL_WRK_DONE")
    if done_file then io.open(done_file, "w"):close() end
  end
end
done = function(summary, latency, requests)
  local failed = summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write
    + summary.errors.timeout
  io.write(string.format("requests: %d, %d failed\n", summary.requests, failed))
  io.write(string.format("latency median: %.$2f ms, p99: %.$2f ms\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
LUA
}

# Runs a command while perf records the service, when PLUMDIAL_PERF names the output
# file (PLUMDIAL_PERF_ARGS overrides the default call-graph sampling); otherwise just
# runs it. Needs Debian's linux-perf.
while_profiled() {
  if [[ -z "${PLUMDIAL_PERF:-}" ]]; then "$@"; return; fi
  command -v perf >/dev/null || { echo "perf is missing: apt-get install linux-perf" >&2; exit 1; }
  # shellcheck disable=SC2086
  perf record ${PLUMDIAL_PERF_ARGS:--F 999 -g --call-graph dwarf,16384} -o "$PLUMDIAL_PERF" -p "$service_pid" \
    >/dev/null 2>&1 &
  local perf_pid=$! status=0
  sleep 0.5
  "$@" || status=$?
  kill -INT "$perf_pid" 2>/dev/null
  wait "$perf_pid" 2>/dev/null || true
  return "$status"
}

# Runs wrk with these arguments until its script has the responses it wanted (it
# touches $PLUMDIAL_WRK_DONE, as latency_report_lua's does), then ends it: wrk
# itself sleeps out its whole -d duration after its threads stopped. Prints what
# wrk prints.
run_wrk() {
  local done_file="$work/wrk.done" status=0
  rm -f "$done_file"
  PLUMDIAL_WRK_DONE="$done_file" wrk "$@" >"$work/wrk.out" &
  local wrk_pid=$!
  while kill -0 "$wrk_pid" 2>/dev/null; do
    if [[ -e "$done_file" ]]; then
      sleep 0.1
      kill -INT "$wrk_pid" 2>/dev/null
      break
    fi
    sleep 0.1
  done
  wait "$wrk_pid" || status=$?
  cat "$work/wrk.out"
  return "$status"
}
