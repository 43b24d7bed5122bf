#!/usr/bin/env bash
# Runs one spec under busted: BUSTED_LUA in the environment picks the
# interpreter (the test command runs every spec under lua5.1, then again under
# LuaJIT), else the one the build was configured with. Specs that start child
# interpreters read the same variable.
busted=$1 configured=$2
shift 2
export BUSTED_LUA=${BUSTED_LUA:-$configured}
exec "$busted" --lua="$BUSTED_LUA" "$@"
