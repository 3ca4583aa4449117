#!/usr/bin/env bash
# Builds a release build and runs the FTP benchmark: files read through FTP streams and a folder
# of names listed on a loopback pyftpdlib server, beside one curl invocation doing the same:
#   ./scripts/bench-ftp.sh [--files N] [--mib N] [--names N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ftp_bench
exec "$build/bench/ftp_bench" "$@"
