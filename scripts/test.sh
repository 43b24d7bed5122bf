#!/usr/bin/env bash
# Installs what is missing, builds everything with ASan and UBSan, starts the
# servers the tests talk to on free loopback ports, and runs every test; then
# the thread tests under ThreadSanitizer, the fuzz targets for a bounded time,
# and every busted spec again under LuaJIT 2.1 against a plain Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

JOBS=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
cmake --build build/test -j "$JOBS"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSAN=ON -DBUILD_BENCH=OFF
cmake --build build/tsan -j "$JOBS" --target tsan_tests
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFUZZ=ON -DBUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$JOBS" --target fuzz_targets
cmake -S . -B build/luajit -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=OFF \
  -DBUSTED_LUA=luajit
cmake --build build/luajit -j "$JOBS" --target busted_specs

source scripts/servers.sh
trap stop_servers EXIT
start_servers build/test/servers

ctest --test-dir build/tsan -L tsan --output-on-failure -j "$JOBS" --timeout 600
ctest --test-dir build/fuzz -L fuzz --output-on-failure -j "$JOBS" --timeout 600
ctest --test-dir build/luajit -L busted --output-on-failure -j "$JOBS" --timeout 600
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 600
