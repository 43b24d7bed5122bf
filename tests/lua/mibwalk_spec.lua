-- The mibwalk module seen from Lua, against a private snmpd (snmpd_peer) that
-- serves the test MIB: every value type in GetValue, GetTree and GetTable, the
-- session's life, the MIB calls and the trap receiver.
local SnmpdPeer = require "snmpd_peer"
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
