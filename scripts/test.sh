#!/usr/bin/env bash
# Installs what is missing, builds everything with ASan and UBSan, starts the
# servers the tests talk to on free loopback ports, and runs every test; then
# the thread tests under ThreadSanitizer, the fuzz targets for a bounded time,
# and every busted spec again under LuaJIT 2.1 against the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  cat <<'EOF'
usage: scripts/test.sh
Installs every Debian package the project needs (scripts/setup.sh), builds with
AddressSanitizer and UndefinedBehaviorSanitizer into build/test and runs every
test there; then the thread tests under ThreadSanitizer (build/tsan), each fuzz
target for a bounded time (build/fuzz, clang), and every busted spec, the
reference pages' examples among them, again under LuaJIT against the same
sanitizer build. Starts the Redis servers the tests need on free
loopback ports and stops them at the end. Every pass runs even when another
failed; the command then names the failed passes and exits 1.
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
# Every pass runs even when one before it failed; the failed ones are named
# at the end, so that one failure hides nothing else.
failed=()
declare -A built
build() {  # pass name, build directory, target, configure options...
  local pass=$1 dir=$2 target=$3
  shift 3
  if cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$JOBS" ${target:+--target "$target"}; then
    built[$pass]=1
  else
    failed+=("$pass (build)")
  fi
}
check() {  # pass name, build directory, ctest options...
  local pass=$1 dir=$2
  shift 2
  [[ -n "${built[$pass]:-}" ]] || return 0
  # A test binary's whole run is bounded: on 2 busy cores under
  # ThreadSanitizer the longest takes some 450 s.
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 900 "$@" || failed+=("$pass")
}

# The benchmarks are left out: they are built for figures, in a Release build.
build asan build/test "" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF
build tsan build/tsan tsan_tests -DCMAKE_BUILD_TYPE=Debug -DTSAN=ON -DBUILD_BENCH=OFF
build fuzz build/fuzz fuzz_targets -DCMAKE_BUILD_TYPE=Debug -DFUZZ=ON -DBUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

source scripts/servers.sh
trap stop_servers EXIT
start_servers build/test/servers

check tsan build/tsan -L tsan
check fuzz build/fuzz -L fuzz
[[ -z "${built[asan]:-}" ]] || built[luajit]=1
export BUSTED_LUA=luajit  # the busted specs and the interpreters they start
check luajit build/test -L busted
unset BUSTED_LUA
check asan build/test

if ((${#failed[@]})); then
  printf 'test.sh: failed passes: %s\n' "$(IFS=,; echo "${failed[*]}")" >&2
  exit 1
fi
echo "test.sh: every pass is green"
