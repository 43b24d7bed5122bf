-- Runs a Lua script in a child host (another interpreter process) that finds
-- the modules of the current build (test-only ones too), and waits for its end.
local ChildHost = {}

local function tempname()
  local name = os.tmpname()
  os.remove(name)
  return name
end

local function slurp(path)
  local file = io.open(path)
  if not file then return "" end
  local text = file:read("*a")
  file:close()
  os.remove(path)
  return text
end

local function scriptFile(script)
  local moduleDir = assert(os.getenv("LUA_MODULE_DIR"), "LUA_MODULE_DIR is not set")
  local testModuleDir = assert(os.getenv("LUA_TEST_MODULE_DIR"), "LUA_TEST_MODULE_DIR is not set")
  local path = tempname()
  local file = assert(io.open(path, "w"))
  file:write(("package.cpath = %q .. '/?.so;' .. %q .. '/?.so;' .. package.cpath\n"):format(moduleDir, testModuleDir),
    script)
  file:close()
  return path
end

-- `lua` is the interpreter's command; the child is killed after
-- `limitSeconds` (default 60: a loaded machine starts and runs a child
-- slowly, and the wait ends with the child). Gives its standard output, its
-- exit status (137 when it was killed) and its standard error.
function ChildHost.run(lua, script, limitSeconds)
  local path, out, err = scriptFile(script), tempname(), tempname()
  local shell = io.popen(("timeout -s KILL %d %q %q >%q 2>%q; echo $?"):format(limitSeconds or 60, lua, path, out, err))
  local status = tonumber(shell:read("*l"))
  shell:close()
  os.remove(path)
  return slurp(out), status, slurp(err)
end

-- Runs script in a child host for work that may take a loaded machine any
-- time, held in native code where no Lua hook reaches it: the child, with the
-- processes it started, is killed once its resident memory passes `limitKiB`
-- (nil: no bound), or once it has made no progress for `limitSeconds`, counted
-- from its start (progress: it ran at all, computing or woken by its peer; see
-- guard.sh). Gives its standard output, how it ended ("exit <status>",
-- "memory" or "time") and its standard error.
function ChildHost.guarded(lua, script, limitSeconds, limitKiB)
  local path, out, err = scriptFile(script), tempname(), tempname()
  local shell = assert(io.popen(("sh tests/lua/guard.sh %d %d %q %q %q %q"):format(
    math.ceil(limitSeconds * 100), limitKiB or 0, out, err, lua, path)))
  local ended = shell:read("*l")
  shell:close()
  os.remove(path)
  return slurp(out), ended, slurp(err)
end

return ChildHost
