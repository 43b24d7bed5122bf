#!/usr/bin/env bash
# Installs what is missing, builds everything with ASan and UBSan, starts the
# servers the tests talk to on free loopback ports, and runs every test; then
# the thread tests under ThreadSanitizer, the fuzz targets for a bounded time,
# and every busted spec again under LuaJIT 2.1 against a plain Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  cat <<'EOF'
usage: scripts/test.sh
Installs every Debian package the project needs (scripts/setup.sh), builds with
AddressSanitizer and UndefinedBehaviorSanitizer into build/test and runs every
test there; then the thread tests under ThreadSanitizer (build/tsan), each fuzz
target for a bounded time (build/fuzz, clang), and every busted spec, the
reference pages' examples and the install test again under LuaJIT against a
Release build (build/luajit). Starts the Redis servers the tests need on free
loopback ports and stops them at the end.
  -h, --help   this text
EOF
}
case "${1:-}" in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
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
ctest --test-dir build/luajit -L "busted|install" --output-on-failure -j "$JOBS" --timeout 600
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 600
