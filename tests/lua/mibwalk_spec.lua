-- The mibwalk module seen from Lua, against a private snmpd (snmpd_peer) that
-- serves the test MIB: every value type in GetValue, GetTree and GetTable, the
-- session's life, the MIB calls and the trap receiver; and walks cut at their
-- bounds against an agent that never ends them (tests/snmp/endless_agent.py).
local SnmpdPeer = require "snmpd_peer"
local LinePeer = require "line_peer"
local ChildHost = require "child_host"
local mibwalk = require "mibwalk"

local MIB = "LUAMIBSCOPE-TEST-MIB"
local MIB_FILE = SnmpdPeer.dir .. "/" .. MIB .. ".txt"
local peer

local function name(object) return MIB .. "::" .. object end

local function session()
  local s = mibwalk.CSNMPSessionBridge(peer.peer)
  s:Open()
  return s
end

setup(function()
  peer = SnmpdPeer.start()
  local s = mibwalk.CSNMPSessionBridge()
  s:AddMIBDirectory(SnmpdPeer.dir)
  s:AddMIBModule(MIB)
end)
teardown(function() peer:stop() end)

-- Object, the value the agent serves for its instance 0 as Lua sees it.
local TYPE_CASES = {
  { "intValue", 42 },
  { "textValue", "hello" },
  { "oidValue", name("testTable") },
  { "counterValue", 7 },
  { "gaugeValue", 9 },
  { "ticksValue", 1234 },
  { "addressValue", "10.1.2.3" },
  { "counter64Value", 5000000000 },
  { "opaqueValue", nil },
}

describe("mibwalk module", function()
  it("loads as the table LuaMibscope with the session class", function()
    assert.are.equal(LuaMibscope, mibwalk)
    assert.are.equal(package.loaded.LuaMibscope, mibwalk)
    assert.is_truthy(tostring(mibwalk.CSNMPSessionBridge()):match("^CSNMPSessionBridge %("))
  end)

  it("reads nothing before Open and after Close", function()
    for _, s in ipairs({ mibwalk.CSNMPSessionBridge(peer.peer), session() }) do
      s:Close()
      assert.is_false(s:IsOpen())
      s:SetCommunity("ignored")
      assert.are.equal(0, select("#", s:GetValue(name("intValue.0"))))
      assert.are.equal(0, select("#", s:GetTree(name("testScalars"))))
      assert.are.equal(0, select("#", s:GetTable(name("testTable"))))
    end
  end)

  it("opens a session to the local machine without a peer and replaces it on a second Open", function()
    local s = mibwalk.CSNMPSessionBridge()
    s:Open()
    assert.is_true(s:IsOpen())
    s = session()
    s:SetCommunity("private")
    s:Open() -- a new session with the default community again
    assert.are.equal(42, s:GetValue(name("intValue.0")))
  end)

  it("refuses arguments of the wrong type with Lua's messages", function()
    local s = session()
    assert.has_error(function() s:GetValue() end, "bad argument #1 to 'GetValue' (string expected, got no value)")
    assert.has_error(function() s:GetTree({}) end, "bad argument #1 to 'GetTree' (string expected, got table)")
    assert.has_error(function() s:AddMIBModule(nil) end, "bad argument #1 to 'AddMIBModule' (string expected, got nil)")
    local impostor = { IsOpen = s.IsOpen }
    assert.has_error(function() impostor:IsOpen() end, "calling 'IsOpen' on bad self (CSNMPSessionBridge expected, got table)")
  end)
end)

describe("mibwalk reads", function()
  it("converts every value type in GetValue and GetTree alike", function()
    local s = session()
    local tree = s:GetTree(name("testScalars"))
    for _, case in ipairs(TYPE_CASES) do
      local object, expected = case[1], case[2]
      assert.are.equal(expected, s:GetValue(name(object .. ".0")), object)
      assert.are.equal(expected, tree[name(object .. ".0")], object)
    end
  end)

  it("reads the missing objects and wrong communities as nil", function()
    local s = session()
    assert.is_nil(s:GetValue(name("testScalars.99.0")))
    assert.is_nil(s:GetValue("not an object"))
    assert.are.same({}, s:GetTree(SnmpdPeer.base .. ".7"))
    s:SetCommunity("wrong")
    assert.is_nil(s:GetValue(name("intValue.0")))
    s:SetCommunity("public")
    assert.are.equal(42, s:GetValue(name("intValue.0")))
  end)

  it("reads no object by an identifier that differs after a zero byte", function()
    local s = session()
    for _, suffix in ipairs({ "\0", "\0x", "\0.0" }) do
      assert.is_nil(s:GetValue(name("intValue.0") .. suffix))
      assert.are.same({}, s:GetTree(name("testScalars") .. suffix))
      assert.are.same({}, s:GetTable(name("testTable") .. suffix))
      assert.is_nil(s:GetOIDChildren(name("testTable") .. suffix))
      assert.is_false(s:IsTrapOID(name("testNotification") .. suffix))
    end
    assert.are.equal(42, s:GetValue(name("intValue.0")))
  end)

  -- net-snmp reads these as C strings: each would act on what the text's
  -- start names (the community "public", the peer, the MIB file or module).
  it("refuses a community, peer, MIB path or module name holding a zero byte", function()
    local s = session()
    local cases = {
      { function() mibwalk.CSNMPSessionBridge(peer.peer .. "\0garbage") end, "CSNMPSessionBridge", 1, "peer" },
      { function() s:SetCommunity("public\0garbage") end, "SetCommunity", 1, "community" },
      { function() s:GetRootFromMIB(MIB_FILE .. "\0garbage") end, "GetRootFromMIB", 1, "path" },
      { function() s:GetOIDTree(MIB_FILE .. "\0") end, "GetOIDTree", 1, "path" },
      { function() s:AddMIBDirectory(SnmpdPeer.dir .. "\0/garbage") end, "AddMIBDirectory", 1, "path" },
      { function() s:AddMIBModule(MIB .. "\0garbage") end, "AddMIBModule", 1, "module name" },
    }
    local answers, expected = {}, {}
    for _, case in ipairs(cases) do
      local call, method, argument, what = case[1], case[2], case[3], case[4]
      local ok, message = pcall(call)
      answers[method] = ok and "no error" or tostring(message):gsub("^.-:%d+: ", "")
      expected[method] = ("bad argument #%d to '%s' (%s holds a zero byte)"):format(argument, method, what)
    end
    assert.are.same(expected, answers)
    assert.are.equal(42, s:GetValue(name("intValue.0")))
  end)

  it("gives the same answers with async false, nil and absent", function()
    local s = session()
    local tree = s:GetTree(SnmpdPeer.base)
    for _, async in ipairs({ false, true }) do
      assert.are.equal(42, s:GetValue(name("intValue.0"), async))
      assert.are.same(tree, s:GetTree(SnmpdPeer.base, async))
    end
    assert.are.equal(42, s:GetValue(name("intValue.0"), nil))
    local count = 0
    for _ in pairs(tree) do count = count + 1 end
    assert.are.equal(8 + 3 * 2, count) -- opaque reads as nil, two rows of three columns
  end)

  it("groups a table by column in row order, from the table or its row", function()
    local s = session()
    local expected = {
      [name("testIndex")] = { 1, 2 },
      [name("testName")] = { "row1", "row2" },
      [name("testCount")] = { 10, 20 },
    }
    assert.are.same(expected, s:GetTable(name("testTable")))
    assert.are.same(expected, s:GetTable(name("testEntry"), false))
  end)
end)

describe("mibwalk MIB calls", function()
  it("names the children of a node, none of a leaf, nil for a non-identifier", function()
    local s = mibwalk.CSNMPSessionBridge()
    local children = s:GetOIDChildren(name("testEntry"))
    assert.are.same({ n = 3, name("testIndex"), name("testName"), name("testCount") }, children)
    assert.are.same({ n = 0 }, s:GetOIDChildren(name("intValue")))
    assert.is_nil(s:GetOIDChildren("no such object"))
    assert.is_nil(s:GetOIDChildren(""))
    -- net-snmp would search the tree with such texts as a regular expression.
    local plus = ("+"):rep(60)
    for _, text in ipairs({ "7" .. plus, '."' .. plus .. '".', "'''" .. plus .. "'" }) do
      assert.is_nil(s:GetOIDChildren(text), text)
    end
  end)

  it("tells traps and notifications from other nodes", function()
    local s = mibwalk.CSNMPSessionBridge()
    local cases = { testNotification = true, testNotifications = false, intValue = false, testTable = false }
    for object, expected in pairs(cases) do
      assert.are.equal(expected, s:IsTrapOID(name(object)), object)
    end
    assert.is_false(s:IsTrapOID("no such object"))
  end)

  it("gives the root and the tree of a MIB file, nil for a file that is no MIB", function()
    local s = mibwalk.CSNMPSessionBridge()
    assert.are.equal(name("tOrg"), s:GetRootFromMIB(MIB_FILE))
    local tree = s:GetOIDTree(MIB_FILE)
    local entry = tree[name("tOrg")][name("tDod")][name("tInternet")][name("tPrivate")]
      [name("tEnterprises")][name("testMib")][name("testTable")][name("testEntry")]
    assert.are.same({ [name("testIndex")] = {}, [name("testName")] = {}, [name("testCount")] = {} }, entry)
    assert.is_nil(s:GetRootFromMIB(SnmpdPeer.dir .. "/pass_values.sh"))
    assert.is_nil(s:GetOIDTree("/no/such/file"))
  end)

  it("lists the MIB modules of the MIB directories", function()
    local mibs = mibwalk.CSNMPSessionBridge():GetAllMIBs()
    assert.are.equal(MIB_FILE, mibs[MIB])
  end)
end)

-- A text longer than this names nothing, whatever it would resolve to.
local NAME_BOUND = 4096
local MB = 2 ^ 20

-- `length` bytes that name what prefix .. last names: net-snmp reads the
-- zeros before a number away, so such a name can be padded to any length.
local function padded(prefix, last, length)
  return prefix .. ("0"):rep(length - #prefix - #last) .. last
end

-- `length` bytes: prefix, then unit over and over.
local function filled(prefix, unit, length)
  return prefix .. unit:rep(math.floor((length - #prefix) / #unit))
end

describe("mibwalk long names", function()
  local base = SnmpdPeer.base
  -- Entry, numeric and symbolic names as prefix and last number, the answer
  -- for the name, the answer for a name refused.
  local function entries(s)
    return {
      { "GetValue", { base .. ".1.1.", "0" }, { name("intValue."), "0" }, 42, nil },
      { "GetTree", { base .. ".", "1" }, { name("testMib."), "1" }, s:GetTree(name("testScalars")), {} },
      { "GetTable", { base .. ".", "2" }, { name("testMib."), "2" }, s:GetTable(name("testTable")), {} },
      { "GetOIDChildren", { base .. ".2.", "1" }, { name("testTable."), "1" },
        { n = 3, name("testIndex"), name("testName"), name("testCount") }, nil },
      { "IsTrapOID", { base .. ".3.", "1" }, { name("testNotifications."), "1" }, true, false },
    }
  end

  it("refuses names longer than 4096 bytes, even ones that name an object, and reads one of 4096", function()
    local s = session()
    for _, entry in ipairs(entries(s)) do
      local method, answer, refusal = entry[1], entry[4], entry[5]
      for _, form in ipairs({ entry[2], entry[3] }) do
        local prefix, last = form[1], form[2]
        assert.are.same(answer, s[method](s, prefix .. last), method .. " " .. prefix .. last)
        assert.are.same(answer, s[method](s, padded(prefix, last, NAME_BOUND)), method .. " at the bound")
        for _, length in ipairs({ NAME_BOUND + 1, MB, 10 * MB }) do
          assert.are.same(refusal, s[method](s, padded(prefix, last, length)), method .. " " .. length)
        end
      end
    end
  end)

  -- net-snmp searches its tree with each of these as a regular expression:
  -- at the bound in milliseconds; before the bound, 3 s of CPU for 1 MB and
  -- 45 s for 10 MB.
  it("reads names that name nothing as before up to 4096 bytes and refuses longer ones at once", function()
    local s = session()
    local function texts(length)
      return {
        filled("", ".1", length), -- more numbers than an identifier holds
        filled("", "a", length), -- no object of that name
        filled("intValue.", "x", length), -- an index that is no number
        filled("intValue.", "1.", length), -- more index numbers than fit
      }
    end
    local refused = {}
    for _, length in ipairs({ MB, 10 * MB }) do
      for _, text in ipairs(texts(length)) do refused[#refused + 1] = text end
    end
    for _, entry in ipairs(entries(s)) do
      local method, refusal = entry[1], entry[5]
      for _, text in ipairs(texts(NAME_BOUND)) do
        assert.are.same(refusal, s[method](s, text), method .. " " .. text:sub(1, 20))
      end
      for _, text in ipairs(refused) do
        local started = os.clock()
        assert.are.same(refusal, s[method](s, text), method .. " " .. text:sub(1, 20))
        -- A hang guard in CPU time, which a loaded machine does not stretch.
        assert.is_true(os.clock() - started < 2, method .. " " .. #text .. " bytes took too long")
      end
    end
  end)
end)

describe("mibwalk walks", function()
  local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")
  -- Against an agent of our own, written from the SNMP layout, that answers
  -- every further request inside the subtree with instances after the one
  -- asked for: small integers, or 60,000-byte strings.
  local SUBTREE = ".1.3.6.1.4.1.99999.5"
  -- Method, async (GETBULK or GETNEXT), values, the cut.
  local CASES = {
    { "GetTree", true, "small", "walk cut at 1000000 instances" },
    { "GetTable", false, "large", "walk cut at 256 MiB" },
  }

  it("cuts a walk that never ends at its bounds, gives nil and why, and holds bounded memory", function()
    for _, case in ipairs(CASES) do
      local method, async, values, why = case[1], case[2], case[3], case[4]
      local agent = LinePeer.start(("python3 %s/endless_agent.py %s %s"):format(SnmpdPeer.dir, SUBTREE, values))
      -- Killed once it holds more than a walk at a bound may, as an endless
      -- walk soon does, or once it has not run for two minutes, as a stalled
      -- one would: either is held in native code, where no Lua hook reaches
      -- it. A walk that a busy machine slows down goes on.
      local out, ended, err = ChildHost.guarded(lua, ([[
local s = require("mibwalk").CSNMPSessionBridge("udp:127.0.0.1:%d")
s:Open()
local result, why = s:%s(%q, %s)
local status = assert(io.open("/proc/self/status")):read("*a")
io.write(type(result), "|", tostring(why), "|", status:match("VmHWM:%%s*(%%d+)"))
]]):format(agent.port, method, SUBTREE, tostring(async)), 120, 1.5 * 2 ^ 20)
      agent:close()
      local label = method .. " " .. values
      assert.are.equal("exit 0", ended, label .. ": " .. out .. err)
      local kind, message, peakKiB = out:match("^(%a+)|(.-)|(%d+)$")
      assert.are.same({ "nil", why }, { kind, message }, label)
      -- At a bound a walk holds some 250 MB (600 MB with the sanitizers'
      -- quarantine of freed blocks); an endless walk passes any bound.
      assert.is_true(tonumber(peakKiB) < 2 ^ 20, label .. ": peak " .. tostring(peakKiB) .. " KiB")
    end
  end)
end)

describe("mibwalk trap receiver", function()
  local function bound162()
    local pipe = io.popen("ss -Hlun 'sport = :162'")
    local out = pipe:read("*a")
    pipe:close()
    return out ~= ""
  end

  it("takes UDP port 162 while it runs and frees it on StopServer", function()
    local s = mibwalk.CSNMPSessionBridge()
    if bound162() then
      pending("port 162 is taken by another program")
      return
    end
    s:RunServer()
    if not bound162() then
      pending("this user may not bind port 162")
      return
    end
    s:RunServer() -- a second receiver is not started
    s:StopServer()
    assert.is_false(bound162())
    s:StopServer()
  end)
end)
