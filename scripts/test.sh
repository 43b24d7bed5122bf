#!/usr/bin/env bash
# Installs what is missing, builds everything with ASan and UBSan, starts the
# servers the tests talk to on free loopback ports, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD=build/test
JOBS=$(nproc)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
cmake --build "$BUILD" -j "$JOBS"

source scripts/servers.sh
trap stop_servers EXIT
start_servers "$BUILD/servers"

ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600
