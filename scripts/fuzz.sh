#!/usr/bin/env bash
# Fuzzes the decoding of the page's command calls with libFuzzer (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer). Usage: scripts/fuzz.sh [SECONDS] (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out" "$out/corpus"
[[ -f ${BUILD:-build}/src/generated/config.hpp ]] || { echo "Configure the build first (make build)." >&2; exit 1; }
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Isrc/lib -Isrc/menu_bar -I${BUILD:-build}/src/generated $(pkg-config --cflags glib-2.0) \
  src/lib/fuzz/command_decoding_fuzz.cpp src/lib/commands.cpp src/lib/native_records.cpp \
  -o "$out/command_decoding_fuzz"
"$out/command_decoding_fuzz" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
  "$out/corpus" src/lib/fuzz/corpus
