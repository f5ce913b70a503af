#!/usr/bin/env bash
# Fuzzes the service's readers of outside input with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer:
#   scripts/fuzz-service.sh [seconds-per-target] [target…]
# Targets: ics_import, recurrence_lines, change_request, multistatus (default:
# all, one after another, each in one process). Needs clang 14 and its
# libFuzzer and sanitizer runtimes (Debian: clang-14 libclang-rt-14-dev), a
# developer's tool that the normal build and its tests don't need; CC and
# CXX choose another clang. Configuring the tree still wants the built web UI
# (desktop/dist, or PLUMDIAL_WEB_DIST naming another). Builds into build-fuzz;
# the corpus each run grows is kept in build-fuzz/corpus/<target>, seeded from
# service/fuzz/corpus/<target>. A finding is written to
# build-fuzz/findings/<target>/; once fixed, copy it to
# service/fuzz/regressions/<target>/ so that the ctest service.fuzz_corpus
# replays it in every normal build.
set -euo pipefail

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ics_import recurrence_lines change_request multistatus)

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
cc="${CC:-clang-14}"
cxx="${CXX:-clang++-14}"

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUMDIAL_FUZZ=ON -DPLUMDIAL_WEB_DIST="${PLUMDIAL_WEB_DIST:-$root/desktop/dist}" \
  >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

summary=()
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz_$target.log"
  echo "== $target: ${seconds}s"
  set +e
  # One process, one job: the machine is shared. Calendar files up to 8 MiB,
  # deep and long enough for the bounds checked before libical (300,000
  # levels take 7.8 MB); multistatus answers up to 6 MiB, past the 4 MiB
  # calendar-data cap and over many of the 256 KiB pieces libxml2 is fed in;
  # the other inputs up to 1 MiB, the server's bound on a request body. A
  # single input slower than 10 s is a hang.
  max_len=1048576
  [ "$target" = ics_import ] && max_len=8388608
  [ "$target" = multistatus ] && max_len=6291456
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$root/service/fuzz/corpus/$target" >"$log" 2>&1
  code=$?
  set -e
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1)
  found=$(find "$findings" -type f | wc -l)
  summary+=("$target: ${runs:-?} executions in ${seconds}s, $found finding(s) in $findings (log: $log)")
  if [ "$code" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz invariant broken|.*runtime error)' "$log" | head -5 || true
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit "$status"
