#!/usr/bin/env bash
# Builds a release build and runs the metadata-reader benchmark beside exiv2:
#   ./scripts/bench-metadata-read.sh [--files N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target metadata_read_bench
exec "$build/bench/metadata_read_bench" "$@"
