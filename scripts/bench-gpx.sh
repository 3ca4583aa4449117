#!/usr/bin/env bash
# Builds a release build and runs the GPX bench: a generated track of 1.3 million points (about
# 200 MB) read by read_gpx_track beside `xmllint --stream --noout`, then files with one 64 MB
# comment and one 64 MB attribute value beside `xmllint --noout --huge`, as medians of whole
# processes, their ratios and peak memory:
#   ./scripts/bench-gpx.sh [--runs N] [--points N] [--token-mb N]      (5 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target gpx_bench
exec "$build/bench/gpx_bench" "$@"
