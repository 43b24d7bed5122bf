#!/usr/bin/env bash
# Installs a build into a temporary prefix and loads every installed module
# from there, in a directory of its own, under each interpreter given: what a
# user gets from `cmake --install`. Fails when a module is missing, when
# anything else (a test-only module) was installed, when a module does not
# load, or when a loaded module pulled a library out of the build tree.
#   installed_modules.sh <build dir> <LUA_CMOD_DIR> <interpreter>...
set -euo pipefail
BUILD=$(cd "$1" && pwd)
CMOD=$2
shift 2

# The modules users install; the host modules load only under the event-loop
# host, and say so.
MODULES=(
  tessaview parlona routeseat.core routelet settingsfeed.Core colmora dialforth
  deskhand callrelay webfetch tallyclient lockbin clockwell marketrelay heraldry
  voxlet pbxlink botdesk streampost mibwalk shortwire commonstate Synchronize
  journalcore.core selfstat tarvo.Core
  routewire.core settingspulse.core mibpost
)
HOST_MODULES=" routewire.core settingspulse.core mibpost "

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
case "$CMOD" in
  /*) DESTDIR="$WORK/root" cmake --install "$BUILD" >"$WORK/install.log"; DIR="$WORK/root$CMOD" ;;
  *) cmake --install "$BUILD" --prefix "$WORK/root" >"$WORK/install.log"; DIR="$WORK/root/$CMOD" ;;
esac

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

expected=$(for m in "${MODULES[@]}"; do echo "${m//.//}.so"; done | sort)
installed=$(cd "$DIR" && find . -name '*.so' ! -path "./contactcentre/*" | sed 's|^\./||' | sort)
if [[ "$expected" != "$installed" ]]; then
  fail "installed modules differ from the expected set:"
  diff <(echo "$expected") <(echo "$installed") >&2 || true
fi

# Each module in a fresh process, from another directory, finding nothing but
# the installed tree; the libraries mapped into the process must not come from
# the build.
mkdir "$WORK/elsewhere"
cd "$WORK/elsewhere"
for lua in "$@"; do
  for m in "${MODULES[@]}"; do
    out=$(LUA_CPATH="$DIR/?.so" LUA_PATH="" "$lua" -e "
      local ok, err = pcall(require, '$m')
      local maps = io.open('/proc/self/maps'):read('*a')
      if maps:find('$BUILD/', 1, true) then print('from the build tree') return end
      print(ok and 'loaded' or tostring(err))" 2>>"$WORK/stderr" | tail -n 1) || true
    if [[ "$HOST_MODULES" == *" $m "* ]]; then
      [[ "$out" == *"This module needs to be run by Norvik"* ]] || fail "$lua $m: $out"
    else
      [[ "$out" == "loaded" ]] || fail "$lua $m: $out"
    fi
  done
done

# Nothing installed may point back at an absolute path for its libraries.
while IFS= read -r so; do
  if readelf -d "$so" | grep -E 'R(UN)?PATH' | grep -vq '\[\$ORIGIN'; then
    fail "$so: $(readelf -d "$so" | grep -E 'R(UN)?PATH')"
  fi
done < <(find "$DIR" -name '*.so')

((failures == 0)) || exit 1
echo "${#MODULES[@]} modules installed and loaded under: $*"
