-- Loaded by busted before every spec: finds the modules of the current build.
local dir = assert(os.getenv("LUA_MODULE_DIR"), "LUA_MODULE_DIR is not set: run the specs through ctest")
package.cpath = dir .. "/?.so;" .. package.cpath
package.path = "tests/lua/?.lua;" .. package.path
