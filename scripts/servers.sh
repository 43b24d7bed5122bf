# Sourced by the test command: real servers on free loopback ports, exported to
# the tests as TEST_<NAME>_PORT, and stopped again when the command ends. The
# demo's servers (start_demo_servers) are started the same way.

SERVER_PIDS=()

# A port below the kernel's ephemeral range: inside it, an outgoing connection
# of a test may hold the port, which then looks free but cannot be bound.
free_port() {
  local port low
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  while :; do
    port=$((10000 + RANDOM % (low - 10000)))
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# Centiseconds since boot.
now_cs() {
  local up
  read -r up _ </proc/uptime
  echo $((${up%.*} * 100 + 1${up#*.} - 100))
}

# Whether process $1 runs (a zombie no longer does).
running() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [[ $state != Z ]]
}

# Runs the command after the server's pid until it succeeds, while the server
# runs, for up to 60 s counted from the start by the clock, however few looks
# a loaded machine fits into them: it starts a server slowly, and the wait
# ends as soon as the command succeeds or the server has ended.
wait_for_server() {
  local pid=$1 deadline
  shift
  deadline=$(($(now_cs) + 6000))
  until "$@"; do
    running "$pid" && (($(now_cs) < deadline)) || return 1
    sleep 0.05
  done
}

listening() { (echo >"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

wait_for_port() {  # port, server pid
  wait_for_server "$2" listening "$1" && return 0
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
  wait_for_port "$TEST_REDIS_PORT" $!
  export TEST_REDIS_PORT
}

# The demo's servers, loaded with the sample contact centre of
# demo/contact_centre.lua: a Redis and the in-memory Cassandra server of the
# build in <build dir>, their ports in DEMO_REDIS_PORT and DEMO_CASSANDRA_PORT.
# They and their temporary directory go when the calling script exits,
# Ctrl-C included.
start_demo_servers() {
  local build=$1 dir
  dir=$(mktemp -d)
  # shellcheck disable=SC2064 # the directory is known now
  trap "stop_servers; rm -rf '$dir'" EXIT
  trap 'exit 130' INT TERM
  lua5.1 demo/contact_centre.lua "$dir/cassandra.json" "$dir/redis.resp" "$(date +%s)"

  DEMO_REDIS_PORT=$(free_port)
  redis-server --bind 127.0.0.1 --port "$DEMO_REDIS_PORT" --save "" --appendonly no \
    --dir "$dir" --daemonize no >"$dir/redis.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_for_port "$DEMO_REDIS_PORT" $!
  redis-cli -h 127.0.0.1 -p "$DEMO_REDIS_PORT" --pipe <"$dir/redis.resp" >"$dir/seed.log"

  "$build/platform/cassandra/cassandra-memserver" "$dir/cassandra.json" \
    >"$dir/cassandra.port" 2>"$dir/cassandra.log" &
  SERVER_PIDS+=($!)
  wait_for_server $! test -s "$dir/cassandra.port" || { cat "$dir/cassandra.log" >&2; return 1; }
  DEMO_CASSANDRA_PORT=$(head -n 1 "$dir/cassandra.port")
  wait_for_port "$DEMO_CASSANDRA_PORT" $!
}

stop_servers() {
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
