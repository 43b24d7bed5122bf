#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  lua5.1 liblua5.1-0-dev luajit lua-busted lua-cjson
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-thread-dev libboost-system-dev libboost-regex-dev
  libboost-date-time-dev
  rapidjson-dev libcurl4-openssl-dev libssl-dev
  libthrift-dev thrift-compiler libhiredis-dev redis-server
  librdkafka-dev libsnmp-dev snmpd snmptrapd snmp iproute2
  libcpp-httplib-dev
  heaptrack
  libsqlite3-dev
  python3-cryptography
  libsmpp34-dev libre2-dev
)

# The SMPP test peer is the npm package "smpp", pinned in tests/smpp. Debian's
# nodejs and npm are installed only where no npm is on PATH already.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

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

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(cd "$ROOT/tests/smpp" && npm ci --no-audit --no-fund --loglevel=error)
