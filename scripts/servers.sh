# Sourced by the test command: real servers on free loopback ports, exported to
# the tests as TEST_<NAME>_PORT, and stopped again when the command ends.

SERVER_PIDS=()

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

wait_for_port() {
  for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  return 1
}

start_servers() {
  local dir=$1
  mkdir -p "$dir"
  TEST_REDIS_PORT=$(free_port)
  redis-server --bind 127.0.0.1 --port "$TEST_REDIS_PORT" --save "" --appendonly no \
    --dir "$dir" --daemonize no >"$dir/redis.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_for_port "$TEST_REDIS_PORT"
  export TEST_REDIS_PORT
}

stop_servers() {
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
