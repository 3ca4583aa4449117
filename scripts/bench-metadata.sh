#!/usr/bin/env bash
# Builds a release build and runs the metadata-writer benchmark beside exiv2 (rating JPEGs,
# a DNG and a TIFF; --raw-files copies of the last two):
#   ./scripts/bench-metadata.sh [--files N] [--raw-files N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target metadata_write_bench
exec "$build/bench/metadata_write_bench" "$@"
