#!/usr/bin/env bash
# Password sign-in over loopback: median latency and sign-ins per second that
# plumdial-service sustains with argon2id at its interactive limits (64 MiB,
# 2 passes; at most one hash per core at a time). Uses wrk.
#
#   bench/auth_signin.sh [SECONDS] [CONNECTIONS]
#
# The service runs with --no-rate-limits in a throw-away data directory: the
# per-address limits would otherwise stop a load test from one address
# within seconds. PLUMDIAL_BUILD_DIR picks the build (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-15}"
connections="${2:-8}"
source bench/service.sh
start_service

cat >"$work/signin.lua" <<LUA
wrk.method = "POST"
wrk.path = "/auth/v1/token?grant_type=password"
wrk.headers["apikey"] = "$key"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"email":"bench@example.com","password":"plum-bench-42"}'
done = function(summary, latency, requests)
  local failed = summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write
    + summary.errors.timeout
  io.write(string.format("sign-ins: %d in %.1f s, %d failed\n", summary.requests, summary.duration / 1e6, failed))
  io.write(string.format("sign-ins per second: %.1f\n", summary.requests / (summary.duration / 1e6)))
  io.write(string.format("latency median: %.0f ms, p90: %.0f ms, p99: %.0f ms\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000))
end
LUA

echo "plumdial-service password sign-in, argon2id interactive, $(nproc) cores, $connections connections, ${duration}s"
# One connection alone: the latency of a sign-in on an idle service.
wrk -t1 -c1 -d5s --timeout 30s -s "$work/signin.lua" "$origin" | sed -n '/^sign-ins\|^latency/p' | sed 's/^/idle  /'
wrk -t2 -c"$connections" -d"${duration}s" --timeout 30s -s "$work/signin.lua" "$origin" | sed -n '/^sign-ins\|^latency/p' \
  | sed 's/^/load  /'
