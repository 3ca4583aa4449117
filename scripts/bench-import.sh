#!/usr/bin/env bash
# Builds a release build and runs the import cache bench on a generated 24-megapixel JPEG: a
# cache miss writing its copies beside vipsthumbnail making the same sizes, and a 512 cache hit;
# medians, the ratio and the goals (exit status 1 when one is missed):
#   ./scripts/bench-import.sh [--runs N]      (9 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target import_cache_bench
exec "$build/bench/import_cache_bench" "$@"
