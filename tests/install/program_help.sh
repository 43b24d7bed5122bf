#!/usr/bin/env bash
# Every program a page or the README tells users to run, and every python peer,
# explains itself: "--help" prints a usage text ("usage: " and the
# command line first) on stdout and exits 0; an unknown option prints it on
# stderr, nothing on stdout, and exits 2. Each argument is one command
# line (a program, or an interpreter and its script), run from the project
# root with stdin closed.
#   program_help.sh <command>...
set -uo pipefail
cd "$(dirname "$0")/../.."
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for command in "$@"; do
  # shellcheck disable=SC2086 # a command line of words, as the page gives it
  timeout 20 $command --help </dev/null >"$WORK/out" 2>"$WORK/err"
  status=$?
  [[ $status == 0 ]] || fail "$command --help: exit $status"
  head -n 1 "$WORK/out" | grep -q '^usage: [^ ]' || fail "$command --help: no usage on stdout"
  [[ $(wc -l <"$WORK/out") -ge 3 ]] || fail "$command --help: a one-line usage"

  timeout 20 $command --no-such-option </dev/null >"$WORK/out" 2>"$WORK/err"
  status=$?
  [[ $status == 2 ]] || fail "$command --no-such-option: exit $status"
  [[ ! -s "$WORK/out" ]] || fail "$command --no-such-option: wrote to stdout"
  head -n 1 "$WORK/err" | grep -q '^usage: [^ ]' || fail "$command --no-such-option: no usage on stderr"
done

((failures == 0)) || exit 1
echo "$# programs answer --help"
