#!/usr/bin/env bash
# Builds a release build and runs the raw benchmark on a generated 24-megapixel DNG: the
# embedded-thumbnail read, and the half-size decode beside dcraw_emu -h with the same settings
# (the decoder run alone, and the whole read with automatic levels and the turn), and the decode
# of a 13 kB DNG that declares 100 MP and holds nothing beside dcraw_emu's, as medians of whole
# processes and their ratios; then thumbnails and screen images through the raw workers beside
# LibRaw in process, the cost of crafted files that crash or hold LibRaw, the resident memory
# of the server program and its workers at rest 60 s after six large answers, 1,000 raw
# thumbnails and a fresh listing of 200 raws one after another, and the same thumbnails through
# one worker for all, alone and beside a worker started every bound of jobs (--job-rows alone:
# what a fresh worker's start costs the jobs beside it, apart from the handing over), the latency
# and CPU of the server program's screen image of a 24-megapixel JPEG after 5 s idle and back to
# back, beside the program of the main before:
#   ./scripts/bench-raw.sh [--runs N] [--before-server PATH] [--idle-rows] [--job-rows]
#       (5 runs unless told, 3 for the idle rows; the main before's program at
#        /tmp/kv-base-build/app/kestrelview-server unless told, its rows skipped when it is not
#        there; --idle-rows: the memory at rest and the idle rows alone)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target raw_bench kestrelview-raw-worker kestrelview-server
exec "$build/bench/raw_bench" "$@"
