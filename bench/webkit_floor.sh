#!/usr/bin/env bash
# The memory of WebKitGTK itself on this machine: a bare window with one web view and one
# paragraph, the floor under the app's memory figures; see webkit_floor.mjs.
#
#   bench/webkit_floor.sh            (RUNS=3, IDLE_SECONDS=10 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046 # pkg-config's flags are words on purpose
g++ -std=c++20 -O2 -Isrc/lib bench/bare_webview.cpp src/lib/render_choice.cpp -o "$work/bare_webview" \
  $(pkg-config --cflags --libs webkit2gtk-4.1)
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/webkit_floor.mjs "$work/bare_webview"
