#!/usr/bin/env bash
# Builds a release build and runs the ingest benchmark: camera-like JPEGs with XMP sidecars
# copied by the file ingest beside rsync --fsync and cp -a + sync, and moved (checked) beside
# rsync --fsync --remove-source-files:
#   ./scripts/bench-ingest.sh [--files N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ingest_bench
exec "$build/bench/ingest_bench" "$@"
