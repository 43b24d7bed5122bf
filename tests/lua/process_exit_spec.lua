-- Every module against a process that ends through exit(): a child host
-- loads the module, starts its background threads where it has any (against
-- a peer that accepts and never answers), writes to its buffered standard
-- output and calls os.exit(3). The buffered text must come out and the status
-- must be 3, before the child host's time limit.
local ChildHost = require "child_host"
local LinePeer = require "line_peer"

local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")

-- Module, and the code that starts its threads (PORT: the silent peer's port).
local cases = {
  { "commonstate", [[require("commonstate").Create("exit").calls = 1]] },
  { "tarvo.Core", [[
    require("tarvo.Core").AddTask({url = "http://127.0.0.1:PORT/", method = "GET", id = "held",
                                   due_in = 0, times = 1})
    os.execute("sleep 0.3")]] },
  { "parlona", [[assert(require("parlona").Configure({server = "127.0.0.1", port = PORT}))]] },
  { "clockwell", [[require("clockwell").Clockwell("exit"):AddKnownServer("127.0.0.1", PORT)]] },
  { "streampost", [[
    local p = require("streampost").KafkaPublisher()
    p:init({nodes = {{host = "127.0.0.1", port = PORT}}, topics = {"t"}})]] },
  { "routeseat.core", [[require("routeseat.core").IRAgentLink("exit"):DiscoverIRs({"127.0.0.1:PORT"})]] },
  { "dialforth", [[require("dialforth").Dialforth("exit", "app"):AddKnownOutboundEngine("127.0.0.1", PORT)]] },
  { "deskhand", [[require("deskhand").Deskhand("exit"):AddKnownAgentService("127.0.0.1", PORT)]] },
  { "callrelay", [[require("callrelay").Callrelay("exit", "app"):AddKnownTelephonyProxy("127.0.0.1", PORT)]] },
  { "marketrelay", [[require("marketrelay").Marketrelay("exit", "app"):AddKnownBrevantProxy("127.0.0.1", PORT)]] },
  { "heraldry", [[
    local herald = require("heraldry").Heraldry("exit", "app")
    herald:AddKnownNotificationsService("127.0.0.1", PORT)
    herald:SendAgentsNotification('{"vcc": "v", "agents": ["a"], "notification": {}, "async": true}')]] },
  { "pbxlink", [[require("pbxlink").Pbxlink("exit", "app"):AddKnownTelephonyProxy("127.0.0.1", PORT)]] },
  { "botdesk", [[require("botdesk").Botdesk("exit", "app"):AddKnownVirtualAgents("127.0.0.1", PORT)]] },
  { "tallyclient", [[require("tallyclient").Tallyclient("exit", "app"):ConfigureTimeClient({{host = "127.0.0.1", port = PORT}})]] },
  { "webfetch", [[require("webfetch").Webfetch("exit", "app")]] },
  { "voxlet", [[require("voxlet").Voxlet()]] },
  { "settingsfeed.Core", [[
    local dir = os.tmpname()
    os.remove(dir)
    os.execute("mkdir " .. dir)
    local file = io.open(dir .. "/exit.json", "w")
    file:write("{}")
    file:close()
    require("settingsfeed.Core").Client("exit", dir, "exit.json", "file", "127.0.0.1", PORT):TriggerNodeReady()
    os.execute("rm -r " .. dir)]] },
  { "shortwire", [[require("shortwire").Server():Start(0)]] },
  { "mibwalk", [[require("mibwalk").CSNMPSessionBridge("udp:127.0.0.1:PORT"):RunServer()]] },
  { "tessaview", [[
    require("tessaview").DataFilter():Initialize({cluster = "exit", fetchInterval = 50,
      redis = {host = "127.0.0.1", port = PORT, pwd = ""}, elasticSearch = {},
      cassandra = {{host = "127.0.0.1", port = PORT}}, timeServers = {}})
    os.execute("sleep 0.3")]] },
  { "colmora", [[require("colmora").seed("127.0.0.1", PORT)]] },
  { "lockbin", [[require("lockbin")]] },
  { "journalcore.core", [[
    _NORVIK = true
    local journal = require("journalcore.core")
    journal.LogInfo(journal.new("exit"), "asynchronous")]] },
  { "selfstat", [[require("selfstat").NumberOfThreads()]] },
  { "Synchronize", [[require("Synchronize")("exit", function() end)]] },
  { "routelet", [[routelet = require("routelet").CRoutelet("exit")]] },
  { "routewire.core", [[
    local host = require("norvikhost")
    host.install()
    link = require("routewire.core").IRLink("127.0.0.1", host.freeport(), "MAIL", "exit")
    link:Connect("127.0.0.1", PORT)]] },
  { "settingspulse.core", [[
    require("norvikhost").install()
    client = require("settingspulse.core").Client("http", "127.0.0.1", PORT)
    client:TriggerNodeReady("exit", "127.0.0.1", PORT)]] },
  { "mibpost", [[
    require("norvikhost").install()
    point = require("mibpost").SNMPPoint({"tests/snmp/LUAMIBSCOPE-TEST-MIB.txt"}, {}, {})]] },
}

describe("a process that ends through exit()", function()
  local peer
  setup(function() peer = LinePeer.start("python3 tests/lua/silent_peer.py") end)
  teardown(function() peer:stop() end)

  for _, case in ipairs(cases) do
    local module, start = case[1], case[2]
    it("keeps its output and status with " .. module .. " running", function()
      local script = start:gsub("PORT", tostring(peer.port)) .. '\nio.write("x")\nos.exit(3)\n'
      local out, status, err = ChildHost.run(lua, script)
      assert.are.same({ "x", 3 }, { out, status }, module .. ": " .. err)
    end)
  end
end)
