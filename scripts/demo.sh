#!/usr/bin/env bash
# Installs what is missing, builds the modules and runs the demo script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"

LUA_CPATH="$PWD/$BUILD/lua/?.so;;" LUA_PATH="$PWD/demo/?.lua;;" lua5.1 demo/demo.lua
