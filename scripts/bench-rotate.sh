#!/usr/bin/env bash
# Builds a release build and runs the turned-grid resampling bench: resample_rotated of a
# generated 24-megapixel RGB image by 3.5 degrees beside libvips's vips_affine (same matrix,
# bilinear, same output area, into memory, same thread count), and the export of a
# 24-megapixel JPEG to 2048 pixels with an angled crop and a style; medians and the ratio:
#   ./scripts/bench-rotate.sh [--runs N]      (7 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target rotate_export_bench
exec "$build/bench/rotate_export_bench" "$@"
