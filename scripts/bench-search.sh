#!/usr/bin/env bash
# Builds a release build and runs the search-index benchmark: an index request beside
# exiftool -fast, the growth of the index over links to one photo, the query language
# beside the sqlite3 shell, and hostile queries (refused at 10,000 terms, time-limited at 256):
#   ./scripts/bench-search.sh [--files N] [--links L] [--photos P] [--runs R]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target search_bench
exec "$build/bench/search_bench" "$@"
