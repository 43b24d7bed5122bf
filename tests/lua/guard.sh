#!/bin/sh
# Runs a command and ends it with SIGKILL once its resident memory passes a
# bound, or once it has made no progress for a whole stall limit, counted from
# its start. Prints how it ended: "exit <status>", "memory" or "time".
#
#   guard.sh LIMIT_CENTISECONDS BOUND_KIB OUT ERR COMMAND [ARGUMENT...]
#
# BOUND_KIB 0 sets no memory bound; OUT and ERR take the command's output.
#
# Progress is the processor time of the command's threads in nanoseconds
# (/proc/<pid>/task/*/schedstat). It moves each time the command runs at all:
# while it computes, and each time it wakes for an answer of its peer, however
# little it then does. utime and stime count whole 10 ms ticks and can stand
# still for seconds while a command waits on a peer that answers now and then.
# A command that stands still has not run for the whole limit: it is blocked
# with nothing arriving, or a loaded machine has not given it the processor,
# which a limit counted from its start and long enough allows for.
limit=$1 bound=$2 out=$3 err=$4
shift 4
"$@" >"$out" 2>"$err" &
pid=$!

# Centiseconds since boot, in $t. The "1" keeps a fraction such as 08 decimal.
now() {
  read -r up _ </proc/uptime
  t=$((${up%.*} * 100 + 1${up#*.} - 100))
}

stop() {
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  echo "$1"
  exit 0
}

now
deadline=$((t + limit))
seen=
while :; do
  # The state, resident KiB, ticks and thread nanoseconds; nothing once reaped.
  # shellcheck disable=SC2046 # the four words are wanted apart
  set -- $(awk 'FILENAME ~ /\/stat$/ { sub(/.*\) /, ""); state = $1; ticks = $12 + $13 }
    /^VmRSS:/ { rss = $2 }
    FILENAME ~ /schedstat$/ { ns += $1 }
    END { print state, rss + 0, ticks + 0, ns + 0 }' \
    "/proc/$pid/stat" "/proc/$pid/status" "/proc/$pid"/task/*/schedstat 2>/dev/null)
  case ${1:-gone} in gone | Z | X) break ;; esac
  if [ "$bound" -gt 0 ] && [ "$2" -gt "$bound" ]; then stop memory; fi
  now
  if [ "$3 $4" != "$seen" ]; then
    seen="$3 $4" deadline=$((t + limit))
  elif [ "$t" -ge "$deadline" ]; then
    stop time
  fi
  sleep 0.1
done
wait "$pid"
echo "exit $?"
