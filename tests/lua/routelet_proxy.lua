-- A proxy under test for the routelet spec: a routewire link under the test
-- host that greets the router nodes given on the command line and answers
-- their commands. Run as: lua5.1 routelet_proxy.lua <own port> <cluster> <node port>...
-- Commands: "Ask" sends a request to the router and answers with its reply;
-- "Silent" is not answered; "Garbage" is answered with text that is not JSON;
-- "Offer" offers the capability named in "name"; "Quit" ends the process;
-- "Later" is echoed a second after it came; anything else is echoed at once
-- as {"result": "OK", "echo": <command>}.
package.cpath = assert(os.getenv("LUA_MODULE_DIR")) .. "/?.so;"
  .. assert(os.getenv("LUA_TEST_MODULE_DIR")) .. "/?.so;" .. package.cpath
local host = require "norvikhost"
host.install({})
local wire = require "routewire.core"

local port, cluster = tonumber(arg[1]), arg[2]
local link = wire.IRLink("127.0.0.1", port, "MAIL", cluster)
local quit = false
local later = {}
package.path = "tests/lua/?.lua;" .. package.path
local now = require("peer_process").now

link._handle_callbacks = function(command, reply)
  local name = command:match('"command":"(%w+)"')
  if name == "Ask" then
    link:RawSendCommand('{"command":"FromProxy","n":' .. link:NextId() .. '}', function(ok, _, text)
      reply(ok and text or '{"result":"FAIL"}')
    end, 0)
  elseif name == "Silent" then
    return
  elseif name == "Garbage" then
    reply("not json")
  elseif name == "Offer" then
    link:SetCapability(command:match('"name":"([%w.]+)"'), -1)
    reply('{"result":"OK"}')
  elseif name == "Later" then
    later[#later + 1] = { due = now() + 1, answer = function() reply('{"result":"OK","echo":' .. command .. '}') end }
  elseif name == "Quit" then
    reply('{"result":"OK"}')
    quit = true
  else
    reply('{"result":"OK","echo":' .. command .. '}')
  end
end

for i = 3, #arg do link:Connect("127.0.0.1", tonumber(arg[i])) end
local deadline = os.time() + 120
while not quit and os.time() < deadline do
  host.pump(20)
  for i = #later, 1, -1 do
    if later[i].due <= now() then table.remove(later, i).answer() end
  end
end
host.pump(100)
