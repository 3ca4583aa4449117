#!/usr/bin/env bash
# Builds a release build and runs the raw benchmark: the embedded-thumbnail read and the half-size
# decode of a generated 24-megapixel DNG beside dcraw_emu -h on the same file:
#   ./scripts/bench-raw.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target raw_bench
exec "$build/bench/raw_bench" "$@"
