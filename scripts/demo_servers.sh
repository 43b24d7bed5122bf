#!/usr/bin/env bash
# The demo's servers alone, for the examples of docs/tessaview.md: a Redis and
# the in-memory Cassandra server loaded with the sample contact centre, on
# free loopback ports, until Ctrl-C or the end of stdin.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  cat <<'TEXT'
usage: scripts/demo_servers.sh [BUILD_DIR]
Starts a local redis-server and the in-memory Cassandra server of BUILD_DIR
(default build/release, built by scripts/demo.sh), loaded with the demo's
sample contact centre (demo/contact_centre.lua), on free loopback ports;
prints the line
  export DEMO_REDIS_PORT=<port> DEMO_CASSANDRA_PORT=<port>
and serves until Ctrl-C, a line on stdin, or the end of stdin; then stops both.
  -h, --help   this text
TEXT
}
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; exit 2 ;;
esac
BUILD=${1:-build/release}

source scripts/servers.sh  # start_demo_servers
start_demo_servers "$BUILD"
echo "export DEMO_REDIS_PORT=$DEMO_REDIS_PORT DEMO_CASSANDRA_PORT=$DEMO_CASSANDRA_PORT"
read -r _ || true
