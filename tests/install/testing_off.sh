#!/usr/bin/env bash
# Configures the project with BUILD_TESTING off while GoogleTest and Google
# Benchmark cannot be found, and checks what that build would do: busted is
# never looked for, no test, benchmark, fuzz target or test peer is defined,
# no command that builds a module touches the test toolchain, the set of
# installed files is the modules with their project library, and the build
# compiles nothing but what those files are made of (no test-support library).
#   testing_off.sh <source dir>
set -euo pipefail
SOURCE=$(cd "$1" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake -S "$SOURCE" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log" >&2; exit 1; }

if grep -E '^(BUSTED|GTest_DIR|benchmark_DIR)[:=]' "$WORK/build/CMakeCache.txt" >&2; then
  fail "the test toolchain was looked for"
fi

programs=$(ninja -C "$WORK/build" -t rules | sed -n 's/^CXX_EXECUTABLE_LINKER__\(.*\)_Release$/\1/p')
[[ -z "$programs" ]] || fail "programs defined: $programs"
[[ ! -e "$WORK/build/CTestTestfile.cmake" ]] || fail "tests are defined"

if ninja -C "$WORK/build" -t commands lua_modules | grep -E 'gtest|gmock|benchmark' >"$WORK/toolchain"; then
  fail "module builds use the test toolchain: $(head -n 3 "$WORK/toolchain")"
fi

# What `cmake --install` would put down, read from the generated install script.
installed=$(grep -rhoE 'FILES "[^"]*"' "$WORK/build" --include=cmake_install.cmake |
  sed -E "s|^FILES \"$WORK/build/||; s|\"\$||" | sort -u)
grep -qx 'lua/contactcentre/libplatform_snmp.so' <<<"$installed" || fail "the SNMP library is not installed"
if grep -E 'lgexample|norvikhost|testhooks|lua-test' <<<"$installed" >&2; then
  fail "test-only modules are installed"
fi
count=$(grep -vc '/contactcentre/' <<<"$installed")
[[ "$count" == 29 ]] || fail "$count modules installed, not 29"

# Every command of the whole build serves an installed file; any other names
# what it would compile or link.
mapfile -t files <<<"$installed"
extra=$(comm -23 <(ninja -C "$WORK/build" -t commands all | sort -u) \
  <(ninja -C "$WORK/build" -t commands "${files[@]}" | sort -u) |
  { grep -oE '( -o | qc )[^ ]+' || true; } | sed -E 's/^ (-o|qc) //' | sort -u)
[[ -z "$extra" ]] || fail "the build makes what is not installed: $(tr '\n' ' ' <<<"$extra")"

((failures == 0)) || exit 1
echo "testing off: 29 modules, no test toolchain, nothing built but what is installed"
