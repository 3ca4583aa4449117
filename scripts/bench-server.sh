#!/usr/bin/env bash
# Builds a release build and measures the photo server over loopback: one listing of 1,000
# camera-like JPEGs beside exiftool, and thumbnails per second from 10 concurrent clients:
#   ./scripts/bench-server.sh [--photos N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target server_bench
exec "$build/bench/server_bench" "$@"
