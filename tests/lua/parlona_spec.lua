-- The chat module seen from Lua, end to end against the chat server test peer.
-- The module is process-wide, so the blocks run in order over one configuration.
local ChildHost = require "child_host"
local LinePeer = require "line_peer"
local Peer = require "parlona_peer"
local parlona = require "parlona"
local system = require "system"

local peer

local function reason(message, code) return { message = message, code = code } end

-- A refusal of a boolean command: false with the server's reason object.
local function refuse(command, message, code)
  peer:reply(command, { result = false, reason = reason(message, code) })
end

local function token(id) return "token-" .. id end

setup(function() peer = Peer.start() end)
teardown(function() peer:stop() end)

describe("parlona before Configure", function()
  it("refuses every module function but Configure", function()
    local calls = {
      function() return parlona.Login("agent1", "vcc1") end,
      function() return parlona.BindUser("agent1@vcc1") end,
      function() return parlona.Logout("agent1", "vcc1") end,
      function() return parlona.IsLoggedIn("agent1", "vcc1") end,
      function() return parlona.GetUsers() end,
      function() return parlona.GetSessions() end,
    }
    for _, call in ipairs(calls) do
      assert.has_error(call, "Chat library was not properly initialized")
    end
  end)

  it("rejects settings of the wrong type with an argument error", function()
    assert.has_error(function() parlona.Configure() end, "bad argument #1 to 'Configure' (table expected, got no value)")
    local _, err = pcall(parlona.Configure, { port = "x" })
    assert.matches("field 'port': number expected, got string", err, 1, true)
    _, err = pcall(parlona.Configure, { server = {} })
    assert.matches("field 'server': string expected, got table", err, 1, true)
    _, err = pcall(parlona.Configure, { keep_alive = 1, keep_alive_time = true })
    assert.matches("field 'keep_alive_time': number expected, got boolean", err, 1, true)
    -- an address cut at a NUL byte would reach the server its start names
    _, err = pcall(parlona.Configure, { server = "127.0.0.1\0x", port = peer.port })
    assert.matches("field 'server': contains a NUL byte", err, 1, true)
    -- a number past its field's range, never one cut short to another port or time
    for _, row in ipairs({
      { "port", { port = 65536 } }, { "port", { port = -1 } }, { "port", { port = 0 / 0 } },
      { "timeout", { timeout = math.huge } }, { "timeout", { timeout = 2 ^ 31 } },
      { "keep_alive_interval", { keep_alive = true, keep_alive_interval = -math.huge } },
    }) do
      local field, settings = row[1], row[2]
      _, err = pcall(parlona.Configure, settings)
      assert.matches("field '" .. field .. "': number out of range", err, 1, true)
    end
    assert.has_error(function() parlona.GetUsers() end, "Chat library was not properly initialized")
  end)

  it("stays unconfigured after a failed connection", function()
    local ok, err = pcall(parlona.Configure, { server = "127.0.0.1", port = 1 })
    assert.is_false(ok)
    assert.matches("Connection to Chat Server '127.0.0.1:1' failed", err, 1, true)
    assert.matches("E_CONNECTION_FAILED", err, 1, true)
    assert.has_error(function() parlona.GetUsers() end, "Chat library was not properly initialized")
  end)

  it("cannot construct User or Session from Lua", function()
    for _, class in ipairs({ "User", "Session" }) do
      local message = ("Constructing objects of type '%s' is not allowed from the Lua side"):format(class)
      assert.has_error(function() return parlona[class]() end, message)
      assert.has_error(function() return parlona[class].new() end, message)
    end
  end)
end)

describe("parlona Configure", function()
  it("connects once; later calls change nothing", function()
    -- A minute for each answer, not the default 15 s: only a hang should fail a request.
    assert.is_true(parlona.Configure({ server = "127.0.0.1", port = peer.port, keep_alive = true, timeout = 60000 }))
    -- settings that could not connect are not even read now
    assert.is_true(parlona.Configure({ server = "127.0.0.1", port = 1 }))
    assert.are.same({}, parlona.GetUsers())
  end)
end)

describe("parlona Login", function()
  local users = {}
  local function keep(user) users[#users + 1] = user; return user end

  it("logs in with user name and VCC", function()
    local user = keep(assert(parlona.Login("agent1", "vcc1")))
    local sent = peer:last("loginuser")
    assert.are.equal("agent1@vcc1", sent.user_id)
    assert.are.same({ user_id = "agent1@vcc1", user_name = "agent1", vcc = "vcc1", display_name = "agent1",
      user_type = "webclient" }, sent.values)
    assert.are.same({ "agent1@vcc1", "agent1", "vcc1", "agent1", "webclient" },
      { user.id, user.user_name, user.vcc, user.display_name, user.user_type })
  end)

  it("logs in with a table holding only the user id", function()
    keep(assert(parlona.Login({ user_id = "agent2@vcc1" })))
    local sent = peer:last("loginuser").values
    assert.are.same({ "agent2@vcc1", "", "", "agent2" }, { sent.user_id, sent.user_name, sent.vcc, sent.display_name })
    keep(assert(parlona.Login({ user_id = "solo" })))
    assert.are.equal("", peer:last("loginuser").values.display_name)
  end)

  it("logs in with a table of user name and VCC, sending only string options", function()
    local options = { user_name = "agent3", vcc = "vcc1", display_name = "Agent Three", skill = "sales",
      level = 3, vip = true, [1] = "x", nested = {} }
    keep(assert(parlona.Login(options)))
    local sent = peer:last("loginuser").values
    assert.are.same({ user_id = "agent3@vcc1", user_name = "agent3", vcc = "vcc1", display_name = "Agent Three",
      user_type = "webclient", skill = "sales" }, sent)
  end)

  -- Only the five login keys themselves are left out: a key that reads as one
  -- up to a NUL byte is another key, and goes out whole like any other.
  it("sends other option keys whole, so keys that differ after a NUL byte stay two", function()
    local keys = { "skill\0a", "skill\0b", "user_type\0x", "vcc\0", "user_id\0", "user_name\0n", "display_name\0" }
    local options = {}
    for i, key in ipairs(keys) do options[key] = "v" .. i end
    keep(assert(parlona.Login("agent11", "vcc1", options)))
    local sent = peer:last("loginuser").values
    local lost = {}
    for i, key in ipairs(keys) do
      if sent[key] ~= "v" .. i then lost[#lost + 1] = ("%q"):format(key) end
    end
    assert.are.same({}, lost)
    assert.are.same({ "agent11@vcc1", "agent11", "vcc1", "agent11", "webclient" },
      { sent.user_id, sent.user_name, sent.vcc, sent.display_name, sent.user_type })
    assert.is_nil(sent.skill)
  end)

  it("sends a coached user as a user id and leaves it in the caller's table", function()
    local options = { user_type = "coach", coached_user = "agent9" }
    keep(assert(parlona.Login("coach1", "vcc1", options)))
    assert.are.equal("agent9@vcc1", peer:last("loginuser").values.coached_user)
    assert.are.equal("agent9@vcc1", options.coached_user)
    keep(assert(parlona.Login({ user_id = "coach2@vcc1", user_type = "coach", coached_user = "agent9" })))
    assert.are.equal("agent9@", peer:last("loginuser").values.coached_user)
  end)

  it("refuses a second login of the same id", function()
    local _, before = peer:last("loginuser")
    local user, err = parlona.Login("agent1", "vcc1")
    assert.is_nil(user)
    assert.are.equal("user 'agent1@vcc1' is already logged in", err)
    local _, after = peer:last("loginuser")
    assert.are.equal(before, after)
  end)

  it("returns the error table of a refused login", function()
    peer:reply("loginuser", { result = "", reason = reason("denied", "E_DENIED") })
    local user, err = parlona.Login("agent4", "vcc1")
    peer:default("loginuser")
    assert.is_nil(user)
    assert.are.same(reason("denied", "E_DENIED"), err)
    assert.is_nil(parlona.BindUser("agent4@vcc1"))
  end)

  it("raises Lua errors for bad arguments", function()
    -- The argument errors name the function only when it is not tail-called
    -- (LuaJIT drops the caller's frame of a tail call).
    local cases = {
      { function() parlona.Login(nil, "vcc1") end, "bad argument #1 to 'Login' (string expected, got nil)" },
      { function() parlona.Login("a") end, "bad argument #2 to 'Login' (string expected, got no value)" },
      { function() return parlona.Login({ user_name = "a" }) end, "'vcc' must be a 'string' and not a 'nil'" },
      { function() return parlona.Login("a", "v", { display_name = {} }) end, "display_name field must be a string" },
      { function() return parlona.Login("a", "v", { user_type = true }) end, "user_type field must be a string" },
      { function() return parlona.Login("a", "v", { user_type = "coach" }) end,
        "'coached_user' must be a 'string' and not a 'nil'" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(case[1])
      assert.is_false(ok)
      assert.matches(case[2], err, 1, true)
    end
    -- the position of the calling Lua code comes first for field checks
    local _, err = pcall(function() parlona.Login({ user_name = "a" }) end)
    assert.matches("parlona_spec%.lua:%d+: 'vcc' must be", err)
  end)

  it("finds logged-in users with BindUser", function()
    local bound = assert(parlona.BindUser("agent1@vcc1"))
    assert.are.equal("agent1@vcc1", bound.id)
    assert.are_not.equal(users[1], bound)
    local none, err = parlona.BindUser("nobody@vcc1")
    assert.is_nil(none)
    assert.are.equal("user 'nobody@vcc1' not found", err)
    assert.has_error(function() parlona.BindUser() end, "bad argument #1 to 'BindUser' (string expected, got no value)")
  end)
end)

describe("parlona User and Session", function()
  local user, other, session

  setup(function()
    user = assert(parlona.BindUser("agent1@vcc1"))
    other = assert(parlona.BindUser("agent3@vcc1"))
  end)

  it("creates a session from string, number and boolean values", function()
    -- keys that read as "user_type" or "id" up to a NUL byte are other keys
    session = assert(user:CreateSession({ id = "s1", topic = "x", priority = 3, urgent = true, user_type = "agent",
      nested = {}, ["user_type\0x"] = "a", ["id\0"] = 2 }))
    local sent = peer:last("createsession")
    assert.are.equal("s1", sent.session_id)
    assert.are.same({ session_id = "s1", topic = "x", priority = "3", urgent = "true", ["user_type\0x"] = "a",
      ["id\0"] = "2" }, sent.values)
    assert.are.same({ "s1", "vcc1" }, { session.id, session.callcenterVirtual })
    assert.are.equal("s1", user.sessions.s1.id)
    assert.is_nil(user.sessions.nope)
    local ids = {}
    for _, id in user.sessions() do ids[#ids + 1] = id end
    assert.are.same({ "s1" }, ids)
  end)

  it("sends text to a session object or id", function()
    assert.is_true(user:SendTo(session, "hello"))
    local sent = peer:last("send")
    assert.are.same({ "token-agent1@vcc1", "s1", "text", "hello", "agent1@vcc1" },
      { sent.token, sent.session_id, sent.values.msgtype, sent.values.text, sent.values.user_id })
    assert.is_true(user:SendTo("s1", "again"))
    assert.are.equal("again", peer:last("send").values.text)
    assert.is_true(session:Send(user, "via session"))
    assert.are.equal("via session", peer:last("send").values.text)
    assert.is_true(session:Send("agent1", "by name"))
    assert.are.equal("by name", peer:last("send").values.text)
  end)

  it("returns the failures of sending", function()
    local cases = {
      { { user:SendTo(42, "x") }, { false, "missing session ID" } },
      { { user:SendTo("nope", "x") }, { false, "attempt to send a message to a session you're not participating in" } },
      { { user:SendIndicationTo("nope", "typing", {}) },
        { false, "attempt to send a message to a session you're not participating in" } },
      { { session:Send("ghost", "x") }, { nil, "user 'ghost@vcc1' not found" } },
      -- a user who has not joined: the chat client's error table
      { { other:SendTo(session, "x") }, { false, { user_id = "agent3@vcc1", session_id = "s1",
        message = "user not found in session", code = "E_USER_NOT_IN_SESSION" } } },
    }
    for _, case in ipairs(cases) do assert.are.same(case[2], case[1]) end
    assert.has_error(function() user:SendTo(session, {}) end, "bad argument #2 to 'SendTo' (string expected, got table)")
    assert.has_error(function() user:SendIndicationTo(session, "typing", "x") end)

    refuse("send", "no", "E_NO")
    local results = { { user:SendTo(session, "x") }, { user:SendIndicationTo(session, "t", {}) },
      { session:Send("agent1", "x") } }
    peer:default("send")
    assert.are.same({ false, reason("no", "E_NO") }, results[1])
    assert.are.same({ nil, reason("no", "E_NO") }, results[2])
    assert.are.same({ false, reason("no", "E_NO") }, results[3])
  end)

  it("lets no monitor send", function()
    user.user_type = "monitor"
    local message = "User 'agent1@vcc1' is a monitor and can't send messages"
    local results = { { user:SendTo(session, "x") }, { user:SendIndicationTo(session, "t", {}) },
      { session:Send("agent1", "x") } }
    user.user_type = "webclient"
    for _, result in ipairs(results) do assert.are.same({ false, message }, result) end
  end)

  it("sends indications with their string values and store flag", function()
    assert.is_true(user:SendIndicationTo(session, "typing", { state = "on", n = 1 }, true))
    local values = peer:last("send").values
    assert.are.same({ "indication", "typing", { state = "on" }, true },
      { values.msgtype, values.indication_type, values.values, values.store })
    assert.is_true(user:SendIndicationTo("s1", "typing", {}))
    assert.is_false(peer:last("send").values.store)
  end)

  it("adds users to a session by object or name, in a role", function()
    assert.is_true(session:Add("agent7"))
    local sent = peer:last("connectusertosession")
    assert.are.same({ "agent7@vcc1", "s1", "normal" }, { sent.user_id, sent.session_id, sent.role })
    assert.is_true(session:Add("agent8", "coach", "agent7"))
    sent = peer:last("connectusertosession")
    assert.are.same({ "agent8@vcc1", "coach", "agent7@vcc1" }, { sent.user_id, sent.role, sent.coached_user })
    assert.is_true(other:AddTo(session))
    assert.are.equal("agent3@vcc1", peer:last("connectusertosession").user_id)
    assert.is_true(other:ChangeRole(session, "monitor"))
    sent = peer:last("changeuserroleinsession")
    assert.are.same({ "agent3@vcc1", "monitor" }, { sent.user_id, sent.new_role })
    assert.is_true(other:ChangeRole(session, "coach", user))
    assert.are.equal("agent1@vcc1", peer:last("changeuserroleinsession").coached_user)
  end)

  it("returns the failures of adding", function()
    local foreign = assert(parlona.Login("agent5", "VCC2"))
    local _, before = peer:last("connectusertosession")
    local ok, err = session:Add(foreign)
    assert.is_false(ok)
    assert.are.equal("user 'agent5@VCC2' and session 's1' must belong to the same vcc. "
      .. "The user is at 'VCC2' and the session is for 'vcc1'", err)
    local _, after = peer:last("connectusertosession")
    assert.are.equal(before, after)
    local upper = assert(parlona.Login("agent6", "VCC1"))
    assert.is_true(session:Add(upper))
    ok, err = session:Add("agent7", "coach")
    assert.is_false(ok)
    assert.matches("bad argument #3 to 'Add' %(string expected, got no value%)", err)
    assert.has_error(function() session:Add("agent7", "coachh") end)
    assert.has_error(function() other:AddTo("s1") end)
    local none, text = other:ChangeRole(session, "coach", "notauser")
    assert.is_nil(none)
    assert.matches("User expected, got string", text, 1, true)
    refuse("connectusertosession", "full", "E_FULL")
    local results = { { session:Add("agent7") }, { other:AddTo(session) } }
    peer:default("connectusertosession")
    assert.are.same({ false, reason("full", "E_FULL") }, results[1])
    assert.are.same({ nil, reason("full", "E_FULL") }, results[2])
    foreign:Logout()
    upper:Logout()
  end)

  -- A C text ends at a NUL byte: a name holding one would name what its start
  -- names ("agent1@vcc1\0x" the user "agent1@vcc1"), so it is refused.
  it("refuses ids and names holding a NUL byte before sending anything", function()
    local commands = { "loginuser", "rmvuser", "isconnected", "createsession", "connectusertosession", "send",
      "disconnectuserfromsession", "setpropertiestosession" }
    local function requests()
      local count = 0
      for _, command in ipairs(commands) do count = count + select(2, peer:last(command)) end
      return count
    end
    local function arg(n, name) return ("bad argument #%d to '%s' (contains a NUL byte)"):format(n, name) end
    local before = requests()
    local raised = {
      { function() parlona.Login("agent1\0x", "vcc1") end, arg(1, "Login") },
      { function() parlona.Login("agent1", "vcc1\0x") end, arg(2, "Login") },
      { function() parlona.Login({ user_id = "agent1@vcc1\0x" }) end, "'user_id' contains a NUL byte" },
      { function() parlona.Login({ user_name = "agent1\0x", vcc = "vcc1" }) end, "'user_name' contains a NUL byte" },
      { function() parlona.Login({ user_name = "agent1", vcc = "vcc1\0x" }) end, "'vcc' contains a NUL byte" },
      { function() parlona.Login("coach3", "vcc1", { user_type = "coach", coached_user = "agent1\0x" }) end,
        "'coached_user' contains a NUL byte" },
      { function() parlona.BindUser("agent1@vcc1\0other@elsewhere") end, arg(1, "BindUser") },
      { function() parlona.Logout("agent1\0x", "vcc1") end, arg(1, "Logout") },
      { function() parlona.Logout("agent1", "vcc1\0x") end, arg(2, "Logout") },
      { function() parlona.Logout({ user_id = "agent1@vcc1\0x" }) end, "'user_id' contains a NUL byte" },
      { function() parlona.Logout({ user_name = "agent1", vcc = "vcc1\0x" }) end, "'vcc' contains a NUL byte" },
      { function() parlona.IsLoggedIn("agent1\0x", "vcc1") end, arg(1, "IsLoggedIn") },
      { function() parlona.IsLoggedIn("agent1", "vcc1\0x") end, arg(2, "IsLoggedIn") },
      { function() user:CreateSession({ id = "s1\0x" }) end, "'id' contains a NUL byte" },
      { function() user:SendTo("s1\0x", "hi") end, arg(1, "SendTo") },
      { function() user:SendIndicationTo("s1\0x", "typing", {}) end, arg(1, "SendIndicationTo") },
      { function() user:SendIndicationTo("s1", "typing\0x", {}) end, arg(2, "SendIndicationTo") },
      { function() user:RemoveFrom("s1\0x") end, arg(1, "RemoveFrom") },
      { function() session:Send("agent1\0x", "hi") end, arg(1, "Send") },
      { function() session:Remove("agent1\0x") end, arg(1, "Remove") },
      -- metamethods: Lua 5.1 and LuaJIT name them differently
      { function() return user.sessions["s1\0x"] end, "contains a NUL byte" },
      { function() return user.properties["user_id\0x"] end, "contains a NUL byte" },
      { function() user.properties["color\0x"] = "blue" end, "contains a NUL byte" },
      { function() return session.properties["session_id\0x"] end, "contains a NUL byte" },
      { function() session.properties["topic\0x"] = "z" end, "contains a NUL byte" },
    }
    local wrong = {}
    for i, case in ipairs(raised) do
      local ok, err = pcall(case[1])
      if ok or not err:find(case[2], 1, true) then wrong[#wrong + 1] = ("case %d: %s"):format(i, tostring(err)) end
    end
    assert.are.same({}, wrong)
    -- Session:Add returns its argument errors.
    local added = { { 1, session:Add("agent1\0x") }, { 3, session:Add("agent8", "coach", "agent7\0x") } }
    for _, result in ipairs(added) do
      assert.is_false(result[2])
      assert.matches(arg(result[1], "Add"), result[3], 1, true)
    end
    assert.are.equal(before, requests())
    assert.is_nil(user.properties.color)
    assert.is_nil(parlona.BindUser("agent1"))
  end)

  it("removes users, updates and closes sessions", function()
    assert.is_true(session:Remove(other, { why = "done", n = 2, flag = true, t = {} }))
    local sent = peer:last("disconnectuserfromsession")
    assert.are.same({ "agent3@vcc1", "s1", { why = "done", n = 2, flag = true } }, { sent.user_id, sent.session_id, sent.values })
    assert.is_true(session:Remove("agent3"))
    assert.are.same({}, peer:last("disconnectuserfromsession").values)
    assert.are.same({ nil, "user 'ghost@vcc1' not found" }, { session:Remove("ghost") })
    assert.is_true(other:RemoveFrom(session))
    assert.are.same({ false, "attempt to disconnect from a session you're not participating in" },
      { other:RemoveFrom("nope") })
    session.properties.topic = "y"
    assert.are.equal("y", session.properties.topic)
    assert.is_nil(session.properties.missing)
    session:Update()
    assert.are.same("y", peer:last("setpropertiestosession").values.topic)
  end)

  it("reads participants and messages from the server each time", function()
    peer:reply("getusersinsession", { result = '["agent1@vcc1","agent3@vcc1"]' })
    peer:reply("gettextfromsession", { result = '[{"text":"hello"}]' })
    local first, second = session.messages, session.messages
    assert.are.same({ "agent1@vcc1", "agent3@vcc1" }, session.participants)
    assert.are.same({ { text = "hello" } }, first)
    assert.are_not.equal(first, second)
    peer:default("getusersinsession")
    peer:default("gettextfromsession")
  end)

  it("reads and writes user properties through the proxy", function()
    user.properties.color = "red"
    assert.are.equal("red", user.properties.color)
    assert.is_nil(user.properties.missing)
    local seen = {}
    for key, value in user.properties() do
      assert.is_nil(seen[key])
      seen[key] = value
    end
    assert.are.equal("red", seen.color)
    assert.are.equal("agent1@vcc1", seen.user_id)
    assert.has_error(function() user.properties.color = nil end)
    assert.are.equal("red", user.properties.color)
    user.display_name = "Agent One"
    assert.are.equal("Agent One", user.display_name)
    assert.has_error(function() user.display_name = {} end)
    assert.has_error(function() user.id = "x" end, "__newindex: el valor 'id' no existe")
    assert.has_error(function() session.id = "x" end, "__newindex: el valor 'id' no existe")
    assert.has_error(function() user.sessions.x = 1 end, "This table is readonly")
    assert.has_error(function() return user.nothing end, "__index: the value 'nothing' does not exist")
    assert.is_nil(user:RequestChatSession())
  end)

  it("closes a session even when the server refuses", function()
    refuse("deletesession", "gone", "E_GONE")
    session:Close()
    peer:default("deletesession")
    assert.are.equal("s1", peer:last("deletesession").session_id)
    assert.are.equal("disconnected", session.properties.session_status)
  end)
end)

describe("parlona events", function()
  local user

  setup(function() user = assert(parlona.BindUser("agent2@vcc1")) end)

  it("returns pushed events in arrival order and empties the queue", function()
    peer:event("OnConnect", token("agent2@vcc1"), "e1", { topic = "help" })
    peer:event("OnNewMessage", token("agent2@vcc1"), "e1", { msgtype = "text", text = "hi", big = 4102444800000 })
    local events = {}
    while #events < 2 do
      local batch = assert(user:GetMessages(60000))
      for _, event in ipairs(batch) do events[#events + 1] = event end
    end
    assert.are.same({ "OnConnect", "chat_offer", "e1", "help" },
      { events[1].message, events[1].reason, events[1].session_id, events[1].topic })
    assert.are.same({ "OnNewMessage", "hi", 4102444800000 }, { events[2].message, events[2].text, events[2].big })
    assert.is_nil(user:GetMessage(0))
    assert.is_nil(user:GetMessages(0))
  end)

  it("returns at once on a zero wait and after the wait otherwise", function()
    -- Each zero wait is timed alone: a busy machine holds up some of 20 calls,
    -- never every one, so the fastest shows what the call itself costs. A zero
    -- wait that waited at all, even 100 ms, could not come under 50 ms.
    for _, name in ipairs({ "GetMessages", "GetMessage" }) do
      local fastest = math.huge
      for _ = 1, 20 do
        local start = system.monotime()
        assert.is_nil(user[name](user, 0))
        fastest = math.min(fastest, system.monotime() - start)
      end
      assert.is_true(fastest < 0.05, ("the fastest of 20 %s(0) took %.3f s"):format(name, fastest))
    end
    -- Never early; late only as far as a loaded machine makes it.
    local start = system.monotime()
    assert.is_nil(user:GetMessage(300))
    local waited = system.monotime() - start
    assert.is_true(waited >= 0.3 and waited < 2.5, "waited " .. waited)
  end)

  it("waits as the longest wait for a wait beyond every integer, and refuses NaN", function()
    -- The event comes from outside while the call waits: a second writer on
    -- the peer's control FIFO, half a second on. A wait that ended at once
    -- returned nil before it; a wait in progress ends with it however late.
    for i, call in ipairs({ { "GetMessage", math.huge }, { "GetMessage", 1e300 }, { "GetMessage", 2 ^ 63 },
                            { "GetMessages", math.huge } }) do
      local name, wait = call[1], call[2]
      local session = "w" .. i
      assert(os.execute(("(sleep 0.5; echo 'event OnConnect %s %s {}' > %s) &"):format(
        token("agent2@vcc1"), session, peer.fifo)) == 0)
      local event = user[name](user, wait)
      if name == "GetMessages" then event = event and event[1] end
      assert.are.equal("ok", peer.out:read("*l"))
      -- A call that ended early leaves the event to come: taken here, so later tests start clean.
      if not event then user:GetMessages(60000) end
      assert.are.equal(session, event and event.session_id, ("%s(%s)"):format(name, tostring(wait)))
    end
    assert.is_nil(user:GetMessage(-math.huge))
    assert.has_error(function() user:GetMessage(0 / 0) end,
      "bad argument #1 to 'GetMessage' (number from -9223372036854775808 to 9223372036854775807 expected, got nan)")
  end)

  it("hands out the oldest event first and keeps the rest for any User of that id", function()
    for i = 1, 3 do peer:event("OnNewMessage", token("agent2@vcc1"), "e1", { msgtype = "text", text = "m" .. i }) end
    local twin = assert(parlona.BindUser("agent2@vcc1"))
    assert.are.equal("m1", user:GetMessage(60000).text)
    local rest = {}
    while #rest < 2 do
      for _, event in ipairs(twin:GetMessages(60000) or {}) do rest[#rest + 1] = event.text end
    end
    assert.are.same({ "m2", "m3" }, rest)
  end)

  it("delivers every event sent right behind a login's answer, in order", function()
    -- Each answer comes in one write with a session offered and two messages in it.
    peer:follow("loginuser", {
      { action = "event", command = "OnConnect", session_id = "b1", values = {} },
      { action = "event", command = "OnNewMessage", session_id = "b1", values = { msgtype = "text", text = "one" } },
      { action = "event", command = "OnNewMessage", session_id = "b1", values = { msgtype = "text", text = "two" } },
    })
    local logins = {}
    for i = 1, 50 do logins[i] = assert(parlona.Login("burst" .. i, "vcc1")) end
    peer:default("loginuser")
    -- A session offered once every login is done, behind all the rest: when
    -- it is there, whatever came before it is there too.
    for i = 1, #logins do peer:event("OnConnect", token(logins[i].id), "end", {}) end
    local wrong = {}
    for i, burst in ipairs(logins) do
      local seen = {}
      repeat
        local event = burst:GetMessage(60000)
        seen[#seen + 1] = event and event.session_id .. ":" .. (event.text or event.reason) or "none"
      until seen[#seen] == "end:chat_offer" or seen[#seen] == "none"
      if table.concat(seen, " ") ~= "b1:chat_offer b1:one b1:two end:chat_offer" then
        wrong[#wrong + 1] = ("login %d: %s"):format(i, table.concat(seen, " "))
      end
      burst:Logout()
    end
    assert.are.same({}, wrong)
  end)

  it("leaves a newer login alone when an older User of its id logs out again", function()
    -- The peer gives both logins the same token.
    local older = assert(parlona.Login("again1", "vcc1"))
    older:Logout()
    local newer = assert(parlona.Login("again1", "vcc1"))
    local _, removals = peer:last("rmvuser")
    older:Logout()
    local _, after = peer:last("rmvuser")
    assert.are.equal(removals, after)
    for i = 1, 3 do
      peer:event("OnConnect", token("again1@vcc1"), "a" .. i, {})
    end
    -- Events are delivered in the order sent: once another user's event sent
    -- behind them is there, theirs are queued too, if they were routed.
    peer:event("OnConnect", token("agent2@vcc1"), "behind", {})
    assert.are.equal("behind", assert(user:GetMessage(60000)).session_id)
    local seen = {}
    for _, event in ipairs(newer:GetMessages(0) or {}) do seen[#seen + 1] = event.session_id end
    assert.are.same({ "a1", "a2", "a3" }, seen)
    assert.are.equal(newer.id, assert(parlona.BindUser("again1@vcc1")).id)
    newer:Logout()
  end)

  it("keeps events of a user that nobody polls", function()
    local quiet = assert(parlona.Login("agent10", "vcc1"))
    peer:event("OnConnect", token("agent10@vcc1"), "q1", {})
    assert.is_nil(user:GetMessages(200))
    local events = assert(quiet:GetMessages(60000))
    assert.are.same({ "q1" }, { events[1].session_id })
    quiet:Logout()
  end)
end)

describe("parlona module functions", function()
  it("asks the server whether a user is logged in", function()
    assert.is_true(parlona.IsLoggedIn("agent1", "vcc1"))
    assert.are.equal("agent1@vcc1", peer:last("isconnected").user_id)
    peer:reply("isconnected", { result = false })
    assert.is_false(parlona.IsLoggedIn("agent1", "vcc1"))
    peer:default("isconnected")
    assert.has_error(function() parlona.IsLoggedIn("agent1") end,
      "bad argument #2 to 'IsLoggedIn' (string expected, got no value)")
  end)

  it("lists users and sessions from the server", function()
    peer:reply("getusers", { result = '[{"user_id":"agent1@vcc1","n":1}]' })
    peer:reply("getsessions", { result = '{"s1":["agent1@vcc1"]}' })
    assert.are.same({ { user_id = "agent1@vcc1", n = 1 } }, parlona.GetUsers())
    assert.are.same({ s1 = { "agent1@vcc1" } }, parlona.GetSessions())
    peer:reply("getusers", { result = "not json" })
    local none, err = parlona.GetUsers()
    assert.is_nil(none)
    assert.are.equal("string", type(err))
    peer:default("getusers")
    peer:default("getsessions")
  end)

  it("logs users out by name, table or id, quietly for unknown users", function()
    local _, before = peer:last("rmvuser")
    assert.are.equal(0, select("#", parlona.Logout("solo@", "x")))
    parlona.Logout("coach1", "vcc1")
    parlona.Logout({ user_id = "coach2@vcc1" })
    parlona.Logout({ user_name = "agent4", vcc = "vcc1" })
    local _, after = peer:last("rmvuser")
    assert.are.equal(before + 2, after)
    assert.is_nil(parlona.BindUser("coach1@vcc1"))
    assert.has_error(function() parlona.Logout({ user_name = "x" }) end)
  end)

  it("raises the error table of a refused logout and then refuses the user's operations", function()
    local user = assert(parlona.BindUser("agent3@vcc1"))
    refuse("rmvuser", "busy", "E_BUSY")
    local ok, err = pcall(parlona.Logout, "agent3", "vcc1")
    peer:default("rmvuser")
    assert.is_false(ok)
    assert.are.same(reason("busy", "E_BUSY"), err)
    local sent, failure = user:SendTo(42, "x")
    assert.are.same({ false, "missing session ID" }, { sent, failure })
    sent, failure = user:SendTo("s1", "x")
    assert.is_false(sent)
    assert.are.equal("E_ALREADY_LOGGED_OUT", failure.code)
  end)

  it("says that an answer over the read limit could not be read, and reconnects", function()
    peer:reply("getusers", { result = string.rep("x", 1024 * 1024) })
    local none, err = parlona.GetUsers()
    peer:default("getusers")
    assert.is_nil(none)
    assert.are.equal("E_SEND_COMMAND", err.code)
    assert.matches("^The answer to command '{.*getusers.*' could not be read: the server sent a message of "
      .. "%d+ bytes, over the limit of 655360 bytes$", err.message)
    assert.are.same({}, parlona.GetUsers())
  end)

  it("returns the error table when the connection fails under a request", function()
    -- A result of the wrong type breaks the connection; the next request reconnects.
    peer:reply("getsessions", { result = {} })
    local none, err = parlona.GetSessions()
    peer:default("getsessions")
    assert.is_nil(none)
    assert.are.equal("E_SEND_COMMAND", err.code)
    assert.are.same({}, parlona.GetSessions())
  end)
end)

-- The configuration is process-wide, so each time-out is tried in a child
-- host, against a peer that takes the connection and never answers.
describe("parlona time-out", function()
  local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")
  -- The child's clock: seconds since boot, to the hundredth.
  local clock = [[
    local function now()
      local file = io.open("/proc/uptime")
      local seconds = tonumber(file:read("*l"):match("^(%S+)"))
      file:close()
      return seconds
    end
  ]]

  it("waits the configured time for an answer that never comes", function()
    local silent = LinePeer.start("python3 tests/lua/silent_peer.py")
    for _, timeout in ipairs({ 1000, 2500 }) do
      local out, status, err = ChildHost.run(lua, clock .. ([[
        local parlona = require "parlona"
        assert(parlona.Configure({server = "127.0.0.1", port = %d, timeout = %d}))
        local start = now()
        local user, failure = parlona.Login("ann", "vcc1")
        io.write(tostring(failure and failure.code), " ", now() - start)
      ]]):format(silent.port, timeout))
      assert.are.equal(0, status, err)
      local code, waited = out:match("^(%S+) (%S+)$")
      assert.are.equal("E_TIMEOUT", code, out)
      waited = tonumber(waited)
      -- Never early; late only as far as a loaded machine makes it.
      assert.is_true(waited >= timeout / 1000 - 0.02 and waited < timeout / 1000 + 10,
        ("timeout %d ms, waited %s s"):format(timeout, tostring(waited)))
    end
    silent:stop()
  end)

  it("bounds a call whose 10 MB argument the peer never reads, and quotes only its start", function()
    local silent = LinePeer.start("python3 tests/lua/silent_peer.py")
    local out, status, err = ChildHost.run(lua, clock .. ([[
      local parlona = require "parlona"
      assert(parlona.Configure({server = "127.0.0.1", port = %d, timeout = 2000}))
      local vcc = string.rep("A", 10 * 1024 * 1024)
      local start = now()
      local user, failure = parlona.Login("x", vcc)
      io.write(tostring(failure and failure.code), " ", now() - start, "\n", tostring(failure and failure.message))
    ]]):format(silent.port), 60)
    silent:stop()
    assert.are.equal(0, status, err)
    local code, waited, message = out:match("^(%S+) (%S+)\n(.*)$")
    assert.are.equal("E_TIMEOUT", code, out)
    -- Before, the write blocked for good (the child is killed at 60 s). The
    -- time-out counts from the start of the call, but the copies of 10 MB that
    -- the call makes before its check run to their end: 2-4 s in a Release
    -- build, up to 17 s seen under a sanitizer on a machine loaded on every core.
    assert.is_true(tonumber(waited) < 45, "waited " .. tostring(waited) .. " s")
    assert.is_true(#message < 200, message)
    assert.matches("^Timed out sending command '{.*%.%.%. %(%d+ bytes%)'$", message)
  end)

  it("counts from the start of the call and sends nothing once the time is up", function()
    local draining = LinePeer.start("python3 tests/lua/silent_peer.py --drain")
    local out, status, err = ChildHost.run(lua, ([[
      local parlona = require "parlona"
      assert(parlona.Configure({server = "127.0.0.1", port = %d, timeout = 1}))
      local vcc = string.rep("A", 10 * 1024 * 1024)
      local user, failure = parlona.Login("x", vcc)
      io.write(tostring(failure and failure.code), "\n", tostring(failure and failure.message))
    ]]):format(draining.port), 60)
    -- Answered once the child's connection has ended.
    local received = draining:command("received")
    draining:stop()
    assert.are.equal(0, status, err)
    local code, message = out:match("^(%S+)\n(.*)$")
    assert.are.equal("E_TIMEOUT", code, out)
    -- Reading and copying 10 MB takes longer than the 1 ms allowed, so not a
    -- byte of the request may reach the server.
    assert.matches("^Timed out sending command '{.*%.%.%. %(%d+ bytes%)'$", message)
    assert.are.equal("0", received)
  end)
end)
