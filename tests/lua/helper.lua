-- Loaded by busted before every spec: finds the modules of the current build
-- and its test-only modules (built apart from what is installed).
local dir = assert(os.getenv("LUA_MODULE_DIR"), "LUA_MODULE_DIR is not set: run the specs through ctest")
local testDir = assert(os.getenv("LUA_TEST_MODULE_DIR"), "LUA_TEST_MODULE_DIR is not set: run the specs through ctest")
package.cpath = dir .. "/?.so;" .. testDir .. "/?.so;" .. package.cpath
package.path = "tests/lua/?.lua;" .. package.path
