#!/usr/bin/env bash
# Installs what is missing, builds a release build and runs the server.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
server="$build/app/kestrelview-server"
if [ ! -x "$server" ]; then
  echo "The server program is not built yet: only its libraries exist so far."
  exit 0
fi
exec "$server" "$@"
