#!/usr/bin/env bash
# Builds a release build and runs the image-road benchmark beside vipsthumbnail:
#   ./scripts/bench.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target image_road_bench
exec "$build/bench/image_road_bench" "$@"
