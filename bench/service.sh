# Sourced by the service benchmarks: starts build/plumdial-service on a free loopback
# port in a throw-away data directory (rate limits off: a load test from one address
# would trip them within seconds), signs up the bench user, and stops it all on exit.
# Sets: binary, work, origin, key.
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

start_service() {
  "$binary" --listen 127.0.0.1:0 --data "$work/data" --no-rate-limits 2>"$work/log" &
  service_pid=$!
  for _ in $(seq 100); do
    grep -q 'listening on' "$work/log" 2>/dev/null && break
    sleep 0.1
  done
  origin="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/log")"
  [[ -n "$origin" ]] || { cat "$work/log" >&2; exit 1; }
  key="$(sed -n 's/.*"publishableKey": *"\([^"]*\)".*/\1/p' plumdial.config.json)"
  curl -sf -o /dev/null "$origin/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
    -d '{"email":"bench@example.com","password":"plum-bench-42"}'
}
