#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: apt-get
# skips what is already there.
#   setup.sh          everything the project builds, tests and benchmarks with
#                     (the test command)
#   setup.sh --demo   the libraries the modules link and their build tools,
#                     plus what the demo and the pages' examples start (no test
#                     toolchain: configure with -DBUILD_TESTING=OFF)
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/setup.sh [--demo]
Installs the Debian packages the project needs (as root or through sudo).
  (no option)  everything: modules, test toolchain (GoogleTest, Google Benchmark,
               busted, clang for fuzzing), test servers and the SMPP
               test peer's npm packages
  --demo       the modules' build tools and libraries, Lua 5.1 and LuaJIT, and the
               servers the demo and the reference pages' examples start
  -h, --help   this text
EOF
}

ALL=1
case "${1:-}" in
  "") ;;
  --demo) ALL="" ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

# What a build with BUILD_TESTING off needs: the modules' libraries.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  lua5.1 liblua5.1-0-dev luajit
  libboost-dev libboost-thread-dev libboost-system-dev libboost-regex-dev
  libboost-date-time-dev
  rapidjson-dev libcurl4-openssl-dev libssl-dev
  libthrift-dev thrift-compiler libhiredis-dev
  librdkafka-dev libsnmp-dev libcpp-httplib-dev libsmpp34-dev libre2-dev
)
# What the demo and the pages' examples start: Redis, the SNMP agent and
# tools, the key store peer, and the JSON module the peer helpers use.
PACKAGES+=(redis-server snmpd snmp python3-cryptography lua-cjson)
if [[ -n "$ALL" ]]; then
  PACKAGES+=(
    clang libclang-rt-14-dev lua-busted
    libgtest-dev libgmock-dev libbenchmark-dev
    snmptrapd iproute2 heaptrack libsqlite3-dev
  )
  # The SMPP test peer is the npm package "smpp", pinned in tests/smpp. Debian's
  # nodejs and npm are installed only where no npm is on PATH already.
  command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -n "$ALL" ]]; then
  ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  (cd "$ROOT/tests/smpp" && npm ci --no-audit --no-fund --loglevel=error)
fi
