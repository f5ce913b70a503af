#!/usr/bin/env bash
# Runs every test suite against the built tree and fails when any of them fails.
# The shell's end-to-end tests run in their own X server and private D-Bus session.
# Every end-to-end file named *.test.js (browser) or *.test.mjs (shell) runs without being listed here.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
run() {
  local name=$1
  shift
  echo "==> $name"
  if ! "$@"; then failed+=("$name"); fi
}

# Style first: every formatter and linter, failing on any difference (a finding fails the run, the tests
# still run so that one push shows everything).
run "style (scripts/lint.sh)" scripts/lint.sh
# The window-icon and notification tests need a display and a session bus of their own.
run "native and service unit tests" xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- ctest --test-dir build --output-on-failure -j2
run "web UI unit tests" npm run --silent test:unit
run "browser end-to-end tests" npm run --silent test:browser
run "shell end-to-end tests" xvfb-run -a -s "-screen 0 1920x1200x24" \
  dbus-run-session -- node --test --test-concurrency=1 e2e/shell/*.test.mjs

if ((${#failed[@]})); then
  printf 'Failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "All test suites passed."
