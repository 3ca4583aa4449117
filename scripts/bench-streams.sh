#!/usr/bin/env bash
# Builds a release build and runs the stream benchmark: a file copied through copy_stream beside
# cp, and a memory stream filled in 64 KiB writes:
#   ./scripts/bench-streams.sh [--mib N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target stream_copy_bench
exec "$build/bench/stream_copy_bench" "$@"
