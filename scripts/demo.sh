#!/usr/bin/env bash
# The supervisor module on a sample contact centre. Installs what is missing
# (the modules' libraries and the servers, no test toolchain), builds every
# module into build/release/lua/, the in-memory Cassandra server and the test
# peers the reference pages' examples start, starts a local Redis and the
# Cassandra server loaded with two VCCs (campaigns, accounts, attention
# levels, a few hundred agents), seeds Redis with the live picture
# (agent sessions and timelines, queue counters, realtime indicators), runs
# demo/demo.lua against them and stops both servers again. With --keep the
# servers stay up, their ports printed, until Ctrl-C: the examples of
# docs/tessaview.md run against them.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  cat <<'EOF'
usage: scripts/demo.sh [--keep]
Installs the Debian packages the modules need (scripts/setup.sh --demo), builds
the modules into build/release/lua/ with the in-memory Cassandra server and the
test peers of the reference pages, then runs the supervisor module tessaview on
a sample contact centre (a local redis-server and the in-memory Cassandra
server on free loopback ports) and prints its answers.
  --keep       leave both servers up after the answers, their ports printed,
               until Ctrl-C (for the examples of docs/tessaview.md)
  -h, --help   this text
EOF
}
KEEP=""
case "${1:-}" in
  "") ;;
  --keep) KEEP=1 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
bash scripts/setup.sh --demo

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_PEERS=ON
cmake --build "$BUILD" -j "$(nproc)" --target lua_modules cassandra-memserver test_peers

source scripts/servers.sh  # start_demo_servers
start_demo_servers "$BUILD"

# The module logs to the standard error stream; its lines go to a file so
# that the answers stay readable.
LOG="$PWD/$BUILD/demo-tessaview.log"
if ! LUA_CPATH="$PWD/$BUILD/lua/?.so;;" lua5.1 demo/demo.lua "$DEMO_REDIS_PORT" "$DEMO_CASSANDRA_PORT" \
  2>"$LOG"; then
  tail -n 20 "$LOG" >&2
  exit 1
fi
echo "The module's log lines are in $LOG."
if [[ -n "$KEEP" ]]; then
  echo "Redis listens on 127.0.0.1:$DEMO_REDIS_PORT and Cassandra (Thrift) on 127.0.0.1:$DEMO_CASSANDRA_PORT"
  echo "until Ctrl-C. For the examples of docs/tessaview.md, in another shell:"
  echo "  export DEMO_REDIS_PORT=$DEMO_REDIS_PORT DEMO_CASSANDRA_PORT=$DEMO_CASSANDRA_PORT"
  wait
fi
