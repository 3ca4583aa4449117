#!/usr/bin/env bash
# Builds a release build and runs the raw benchmark on a generated 24-megapixel DNG: the
# embedded-thumbnail read, and the half-size decode beside dcraw_emu -h with the same settings
# (the decoder run alone, and the whole read with automatic levels and the turn), and the decode
# of a 13 kB DNG that declares 100 MP and holds nothing beside dcraw_emu's, as medians of whole
# processes and their ratios; then thumbnails and screen images through the raw workers beside
# LibRaw in process, the cost of crafted files that crash or hold LibRaw, and the resident
# memory of the server program and its workers at rest after six large answers:
#   ./scripts/bench-raw.sh [--runs N]      (5 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target raw_bench kestrelview-raw-worker kestrelview-server
exec "$build/bench/raw_bench" "$@"
