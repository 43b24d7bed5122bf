#!/bin/sh
# Runs a command and ends it, with what it started, by SIGKILL once its
# resident memory passes a bound, or once it has made no progress for a whole
# stall limit, counted from its start. Prints how it ended: "exit <status>",
# "memory" or "time".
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
#
# Whether the command has ended is read from its own stat alone: a thread may
# end between the listing of its threads and the read of its file. The command
# leads a session of its own (setsid execs it in place when, as here, it leads
# no group), so that its group, and any group its processes made, are ended
# with it.
limit=$1 bound=$2 out=$3 err=$4
shift 4
setsid "$@" >"$out" 2>"$err" &
pid=$!
pagekib=$(($(getconf PAGESIZE) / 1024))

# Centiseconds since boot, in $t. The "1" keeps a fraction such as 08 decimal.
now() {
  read -r up _ </proc/uptime
  t=$((${up%.*} * 100 + 1${up#*.} - 100))
}

# SIGKILL to the command's group, then to every group in its session: a process
# that made a group of its own is still in the session. Files of processes that
# end meanwhile are skipped.
end_session() {
  kill -9 "-$pid" 2>/dev/null
  # shellcheck disable=SC2013 # one group a word
  for group in $(awk -v session="$pid" 'BEGIN {
      for (i = 1; i < ARGC; i++) if ((getline line <ARGV[i]) > 0) {
        close(ARGV[i])
        sub(/.*\) /, "", line)
        split(line, field, " ")
        if (field[4] == session) print field[3]
      }
    }' /proc/[0-9]*/stat); do
    kill -9 "-$group" 2>/dev/null
  done
}

stop() {
  end_session
  wait "$pid" 2>/dev/null
  echo "$1"
  exit 0
}

# A signal from the terminal reaches the guard but not the command's session,
# which the guard then ends as it goes.
trap 'end_session; exit 1' HUP INT TERM

now
deadline=$((t + limit))
seen=
while :; do
  # No file once the command is reaped (the shell may reap it in any wait).
  { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || break
  # The fields after the command's name: state, ..., ticks 12 and 13, resident
  # pages 22.
  # shellcheck disable=SC2086 # the fields are wanted apart
  set -- ${stat##*") "}
  case $1 in Z | X) break ;; esac
  ticks=$((${12} + ${13})) kib=$((${22} * pagekib)) ns=0
  # A thread that has ended since the listing is skipped.
  for task in "/proc/$pid"/task/*/schedstat; do
    { read -r run _ <"$task"; } 2>/dev/null && ns=$((ns + run))
  done
  if [ "$bound" -gt 0 ] && [ "$kib" -gt "$bound" ]; then stop memory; fi
  now
  if [ "$ticks $ns" != "$seen" ]; then
    seen="$ticks $ns" deadline=$((t + limit))
  elif [ "$t" -ge "$deadline" ]; then
    stop time
  fi
  sleep 0.1
done
wait "$pid"
echo "exit $?"
