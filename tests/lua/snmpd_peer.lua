-- A private snmpd for the SNMP specs: a temporary directory and configuration,
-- a free UDP port on 127.0.0.1, community "public", and the test MIB's values
-- (tests/snmp/LUAMIBSCOPE-TEST-MIB.txt) from "override" lines and the
-- "pass_persist" program tests/snmp/pass_values.sh.
local PeerProcess = require "peer_process"

local SnmpdPeer = {}
SnmpdPeer.__index = SnmpdPeer

local function sh(command)
  local pipe = assert(io.popen(command))
  local out = pipe:read("*a")
  pipe:close()
  return out
end

-- Absolute: snmpd runs the pass program from its own directory.
SnmpdPeer.dir = sh("realpath '" .. assert(os.getenv("SNMP_TEST_DIR"),
  "SNMP_TEST_DIR is not set: run the specs through ctest") .. "'"):gsub("%s+$", "")
SnmpdPeer.base = ".1.3.6.1.4.1.99999"

local function config(port, rows)
  local b = SnmpdPeer.base
  local lines = {
    "agentaddress udp:127.0.0.1:" .. port,
    "rocommunity public 127.0.0.1",
    "dontLogTCPWrappersConnects yes",
    "override " .. b .. ".1.1.0 integer 42",
    "override " .. b .. '.1.2.0 octet_str "hello"',
    "override " .. b .. ".1.3.0 object_id " .. b .. ".2",
    "override " .. b .. ".1.4.0 counter 7",
    "override " .. b .. ".1.5.0 uinteger 9",
    "override " .. b .. ".1.6.0 timeticks 1234",
  }
  -- Long-lived programs, not "pass" ones forked for every request: on a
  -- loaded machine a fork per request can miss the client's 1 s time-out
  -- and its one retry.
  for scalar = 7, 9 do
    lines[#lines + 1] = ("pass_persist %s.1.%d /bin/sh %s/pass_values.sh"):format(b, scalar, SnmpdPeer.dir)
  end
  for row = 1, rows do
    lines[#lines + 1] = ("override %s.2.1.1.%d integer %d"):format(b, row, row)
    lines[#lines + 1] = ('override %s.2.1.2.%d octet_str "row%d"'):format(b, row, row)
    lines[#lines + 1] = ("override %s.2.1.3.%d counter %d"):format(b, row, row * 10)
  end
  return table.concat(lines, "\n") .. "\n"
end

-- Starts snmpd serving `rows` rows of the test table (2 when not given).
function SnmpdPeer.start(rows)
  local dir = sh("mktemp -d"):gsub("%s+$", "")
  math.randomseed(os.time() + tonumber(tostring({}):match("0x(%x+)") or "0", 16) % 100000)
  for _ = 1, 20 do
    local port = math.random(20000, 40000)
    if sh("ss -Hlun 'sport = :" .. port .. "'") == "" then
      local file = assert(io.open(dir .. "/snmpd.conf", "w"))
      file:write(config(port, rows or 2))
      file:close()
      -- Not with the sanitizer runtimes that a sanitizer build preloads into
      -- the interpreter: with them snmpd and its pass_persist programs answer
      -- slowly enough for a loaded machine to miss the client's 2 s.
      os.execute(("cd %s && env -u LD_PRELOAD SNMP_PERSISTENT_DIR=%s MIBS= snmpd -C -c %s/snmpd.conf -r -Lf %s/snmpd.log -p %s/snmpd.pid")
        :format(dir, dir, dir, dir, dir))
      -- The default wait, long enough for a loaded machine: it ends as soon
      -- as the port is served and the pid file written.
      local pid = PeerProcess.eventually(function()
        return sh("ss -Hlun 'sport = :" .. port .. "'") ~= "" and sh("cat " .. dir .. "/snmpd.pid 2>/dev/null"):match("%d+")
      end)
      if pid then
        -- snmpd starts each pass_persist program at its first request, which
        -- waits for the start: asked here with a long time-out, not first by
        -- a test that asks with 1 s.
        local get = ("env -u LD_PRELOAD MIBS= snmpget -v2c -c public -t 60 -r 0 -On -Oqv udp:127.0.0.1:%d %s.1.7.0 %s.1.8.0 %s.1.9.0 2>&1")
          :format(port, SnmpdPeer.base, SnmpdPeer.base, SnmpdPeer.base)
        local answer
        if PeerProcess.eventually(function()
          answer = sh(get)
          return answer:match("^10%.1%.2%.3\n5000000000\n01 02")
        end) then
          return setmetatable({ dir = dir, port = port, pid = pid, peer = "udp:127.0.0.1:" .. port }, SnmpdPeer)
        end
        os.execute("kill " .. pid)
        error("snmpd's pass_persist programs did not answer: " .. answer)
      end
      os.execute("kill $(cat " .. dir .. "/snmpd.pid 2>/dev/null) 2>/dev/null")
    end
  end
  error("snmpd did not start: " .. sh("cat " .. dir .. "/snmpd.log 2>/dev/null"))
end

function SnmpdPeer:stop()
  os.execute("kill " .. self.pid)
  os.execute("rm -rf " .. self.dir)
end

return SnmpdPeer
