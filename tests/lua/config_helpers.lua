-- Files for the configuration-control specs: a private directory, files
-- replaced whole, and waiting for what a control's thread does.
local PeerProcess = require "peer_process"

local M = {}
local made = {}

function M.tempdir()
  local dir = os.tmpname()
  os.remove(dir)
  assert(os.execute("mkdir -p " .. dir))
  made[#made + 1] = dir
  return dir
end

-- Removes every directory made so far.
function M.cleanup()
  for _, dir in ipairs(made) do os.execute("rm -rf " .. dir) end
  made = {}
end

function M.write(dir, name, text)
  local f = assert(io.open(dir .. "/.next", "wb"))
  f:write(text)
  f:close()
  assert(os.rename(dir .. "/.next", dir .. "/" .. name))
end

function M.lines(path)
  local out = {}
  local f = io.open(path, "rb")
  if not f then return out end
  for line in f:lines() do out[#out + 1] = line end
  f:close()
  return out
end

-- Calls check until it gives a true value (returned) or about `seconds`
-- (default 60) passed, calling `between` between looks (as
-- PeerProcess.eventually does).
function M.waitFor(check, seconds, between) return PeerProcess.eventually(check, seconds, between) end

return M
