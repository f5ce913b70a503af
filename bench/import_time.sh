#!/usr/bin/env bash
# Wall time and peak memory of importing the shared benchmark data set's
# calendar.ics (5,000 single events and 300 weekly or monthly series) into one
# user's local calendar, measured with /usr/bin/time -v. Median of 5 imports,
# each into a fresh data directory.
#
#   bench/import_time.sh
#
# PLUMDIAL_BUILD_DIR picks the build (default build/); PLUMDIAL_DATASET_SCRIPT
# the generator (default bench/gen_dataset.py).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }
source bench/service.sh
require_generator

generate_dataset
echo "calendar.ics: $(du -h "$work/dataset/calendar.ics" | cut -f1), $(grep -c '^BEGIN:VEVENT' "$work/dataset/calendar.ics") VEVENTs"

times=()
for run in 1 2 3 4 5; do
  rm -rf "$work/data"
  # The user must exist before the import: sign up through a short-lived service.
  start_service
  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=""
  /usr/bin/time -v "$binary" import --user bench@example.com --data "$work/data" "$work/dataset/calendar.ics" \
    >"$work/import.out" 2>"$work/time.out"
  elapsed="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.out")"
  seconds="$(python3 -c 'import sys; p=sys.argv[1].split(":"); print(sum(float(x)*60**i for i,x in enumerate(reversed(p))))' "$elapsed")"
  rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.out")"
  times+=("$seconds")
  echo "run $run: ${seconds} s, peak RSS $((rss / 1024)) MiB — $(head -1 "$work/import.out")"
done
printf '%s\n' "${times[@]}" | sort -g | sed -n 3p | xargs -I{} echo "import median of 5: {} s"
