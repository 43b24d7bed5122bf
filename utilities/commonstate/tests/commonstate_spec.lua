-- The commonstate module in one Lua state: sessions, their values, table
-- proxies and copies. (Several states on threads: commonstate_threads_test.)
local cs = require "commonstate"

local function pack(...) return {n = select("#", ...), ...} end

-- The message of the error f raises, without the position Lua puts first.
local function errorOf(f, ...)
  local ok, message = pcall(f, ...)
  assert.is_false(ok)
  return (message:gsub("^[^:]*:%d+: ", ""))
end

describe("commonstate sessions", function()
  it("numbers the first two sessions of the process 0 and 1", function()
    local _, first = cs.Create()
    local _, second = cs.Create()
    assert.same({0, 1}, {first, second})
  end)

  it("keys a session only by a string argument", function()
    local numbered, number = cs.Create(5)
    assert.equal("number", type(number))
    assert.equal(5, cs.Stats(numbered).Timeout)
    assert.equal("Session '" .. number .. "'", tostring(numbered))

    local keyed, key = cs.Create("abc", 5)
    assert.equal("abc", key)
    assert.equal(5, cs.Stats(keyed).Timeout)
    assert.equal("Session 'abc'", tostring(keyed))
    assert.same({nil, "session already bound to key 'abc'"}, {cs.Create("abc")})

    -- A key that reads as a number is looked up among the numbered sessions.
    local seven = cs.Create("7")
    seven.mark = true
    assert.equal("Session '7'", tostring(seven))
    assert.same({nil, "no session bound to key '7'"}, {cs.Open("7")})
    assert.same({false, "no session bound to key '7'"}, {cs.Discard("7")})
  end)

  it("keeps keys that differ after a zero byte apart, and never reads them as numbers", function()
    local _, number = cs.Create()
    local keys = {"zk", "zk\0a", "zk\0b", "zk\0", number .. "\0", number .. "\0x"}
    for _, key in ipairs(keys) do
      local session, given = cs.Create(key)
      assert.equal(key, given)
      session.key = key
    end
    cs.Open(number).key = number
    for _, key in ipairs(keys) do
      assert.equal(key, cs.Open(key).key)
      assert.equal(key, cs.Inspect(key).key)
    end
    assert.equal(number, cs.Open(number).key)
    assert.is_nil(cs.Open("zk\0c"))
    for _, key in ipairs(keys) do
      assert.is_true((cs.Discard(key)))
      assert.is_nil(cs.Open(key))
    end
    assert.equal(number, cs.Open(number).key)
  end)

  it("opens and inspects by number or key, the key being the last argument", function()
    local session, number = cs.Create()
    session.x = 1
    assert.equal(1, cs.Open(number).x)
    assert.equal(1, cs.Inspect(tostring(number)).x)
    assert.equal(1, cs.Open(cs, number).x)
    assert.is_nil(cs.Open(number, "7"))
  end)

  local invalid = {nil, "invalid session key (either no key or null was supplied"}
  local badKeys = {
    {"no key", pack(), invalid},
    {"nil", pack(nil), invalid},
    {"a table", pack({}), invalid},
    {"a boolean", pack(true), invalid},
    {"an unknown number", pack(123456), {nil, "no session bound to key '123456'"}},
    {"an unknown text", pack("nokey"), {nil, "no session bound to key 'nokey'"}},
    {"an out-of-range number", pack(1e300), {nil, "no session bound to key '1e+300'"}},
  }
  for _, case in ipairs(badKeys) do
    it("gives nil and a message to Open and Inspect with " .. case[1], function()
      assert.same(case[3], {cs.Open(unpack(case[2], 1, case[2].n))})
      assert.same(case[3], {cs.Inspect(unpack(case[2], 1, case[2].n))})
    end)
  end

  it("refuses Discard without a number or string key", function()
    for _, args in ipairs({pack(), pack(nil), pack({}), pack(true)}) do
      assert.equal("sessions_Discard: session key must be a number or a string",
                   errorOf(cs.Discard, unpack(args, 1, args.n)))
    end
  end)

  it("discards a session while its objects live on", function()
    local session, number = cs.Create()
    session.v = "kept"
    assert.same({true, 1}, {cs.Discard(number)})
    assert.same({nil, "no session bound to key '" .. number .. "'"}, {cs.Open(number)})
    assert.same({false, "no session bound to key '" .. number .. "'"}, {cs.Discard(number)})
    assert.equal("kept", session.v)

    cs.Create("gone")
    collectgarbage()
    assert.same({true, 0}, {cs.Discard("gone")})
  end)

  local timeouts = {{1e12, 2147483647}, {-1e12, -2147483648}, {0 / 0, 0}, {2.9, 2}}
  for _, case in ipairs(timeouts) do
    it("cuts the time-out " .. tostring(case[1]) .. " to " .. case[2], function()
      assert.equal(case[2], cs.Stats((cs.Create(case[1]))).Timeout)
    end)
  end

  it("gives a session's figures", function()
    local session = cs.Create()
    session.a, session.b = 1, "two"
    local stats = cs.Stats(session)
    table.sort(stats.Keys)
    assert.same({"a", "b"}, stats.Keys)
    assert.equal(2, stats.NumberOfKeys)
    assert.equal(1 + 1, stats.ReferenceCount)  -- the registry and `session`
    assert.is_true(stats.MemSize > 0)
    assert.is_true(stats.LastUsed <= cs.Enum().time_now)
    assert.matches("Object is of the wrong type", errorOf(cs.Stats, {}))
    assert.matches("Object is of the wrong type", errorOf(cs.Stats, io.stdout))
  end)

  it("enumerates numbers in order, then keys in byte order", function()
    for _, key in ipairs(cs.Enum()) do cs.Discard(key) end
    -- The keyed session "7" cannot be discarded: its key reads as a number.
    assert.same({"7"}, {cs.Enum()[1], cs.Enum()[2]})
    assert.equal(1, cs.OverallStats().numSessions)
    local _, first = cs.Create()
    local _, second = cs.Create()
    cs.Create("b")
    cs.Create("a")
    local list = cs.Enum()
    assert.equal("number", type(list.time_now))
    list.time_now = nil
    assert.same({first, second, "7", "a", "b"}, list)
    assert.equal(5, cs.OverallStats().numSessions)
    assert.is_true(cs.OverallStats().MemUse > 0)
  end)
end)

describe("commonstate values", function()
  local session
  before_each(function() session = cs.Create() end)

  it("copies values in and out by their rules", function()
    session.s = "a\0b"
    session[1] = "one"
    session.f = print
    session.t = {n = 1, f = print, co = coroutine.create(function() end), [2] = {deep = true}}
    assert.equal("a\0b", session.s)
    assert.equal("one", session["1"])
    assert.is_nil(session.f)
    assert.same({n = 1, [2] = {deep = true}}, cs.DeepCopy(session.t))
    assert.equal(3, #session)

    session.s = function() end  -- a function deletes
    assert.is_nil(session.s)
    assert.equal(2, #session)
  end)

  it("counts entries by traversal", function()
    session.a = 1
    session[1] = 2
    assert.equal(2, #session)
    session.t = {1, 2, nil, 4, x = 5}
    assert.equal(4, #session.t)
  end)

  local refused = {
    {"a table with a function key", function() return {[print] = 1} end,
     "failed to serialize a 'table' value %- attempt to copy a function"},
    {"a table holding itself", function() local t = {}; t.self = t; return t end,
     "failed to serialize a 'table' value %- error growing %a+ stack"},
    {"a userdata", function() return io.stdout end, "Assigning userdata values is forbidden"},
    {"a session object", function() return (cs.Create()) end, "Assigning userdata values is forbidden"},
  }
  for _, case in ipairs(refused) do
    it("refuses to store " .. case[1] .. " and keeps the old value", function()
      session.v = "old"
      session.t = {1}
      local proxy = session.t
      assert.matches(case[3], errorOf(function() session.v = case[2]() end))
      assert.matches(case[3], errorOf(function() proxy[1] = case[2]() end))
      assert.equal("old", session.v)
      assert.equal(1, proxy[1])
    end)
  end

  it("refuses keys that cannot be stored", function()
    session.t = {}
    local proxy = session.t
    assert.equal("non-string keys are not handled", errorOf(function() session[true] = 1 end))
    assert.matches("bad argument #2", errorOf(function() return session[{}] end))
    assert.equal("Keys of type table are not allowed", errorOf(function() proxy[{}] = 1 end))
    assert.equal("Keys of type nil are not allowed", errorOf(rawget(getmetatable(proxy), "__newindex"), proxy, nil, 1))
    assert.equal("table index is NaN", errorOf(function() proxy[0 / 0] = 1 end))
    assert.is_nil(proxy[{}])
    assert.equal(0, #proxy)
  end)

  it("hands out one proxy per table and writes through it", function()
    session.t = {inner = {1}}
    local proxy = session.t
    assert.equal("userdata", type(proxy))
    assert.is_true(rawequal(proxy, session.t))
    proxy.x = 5
    proxy.inner[2] = 2
    proxy[true] = "yes"
    assert.same({inner = {1, 2}, x = 5, [true] = "yes"}, cs.DeepCopy(session).t)

    session.t = proxy  -- assigning it back changes nothing
    assert.is_true(rawequal(proxy, session.t))
  end)

  it("refuses a proxy anywhere but where its table is", function()
    local message = "Assigning proxied tables to something other than itself is forbidden"
    session.t = {inner = {}}
    local proxy = session.t
    local other = cs.Create()
    assert.equal(message, errorOf(function() session.u = proxy end))
    assert.equal(message, errorOf(function() proxy.again = proxy end))
    assert.equal(message, errorOf(function() proxy.moved = proxy.inner end))
    assert.equal(message, errorOf(function() other.t = proxy end))
    proxy.inner = proxy.inner
    assert.is_nil(session.u)
  end)

  it("gives deep and shallow copies of a session or a proxy", function()
    session.a = 1
    session.t = {b = {c = 2}}
    assert.same({a = 1, t = {b = {c = 2}}}, cs.DeepCopy(session))
    local shallow = cs.ShallowCopy(session)
    assert.equal(1, shallow.a)
    assert.is_true(rawequal(session.t, shallow.t))
    local nested = cs.ShallowCopy(session.t)
    assert.equal("userdata", type(nested.b))
    assert.equal(2, nested.b.c)
    assert.same({c = 2}, cs.DeepCopy(nested.b))
    for _, value in ipairs({{}, io.stdout, "x"}) do
      assert.is_nil(cs.DeepCopy(value))
      assert.is_nil(cs.ShallowCopy(value))
    end
    assert.is_nil(cs.DeepCopy())
  end)

  it("gives a watch view of a session and of a proxy", function()
    session.a = 1
    session.t = {b = {2}}
    assert.same({a = 1, t = {b = {2}}}, getmetatable(session).__towatch(session))
    local proxy = session.t
    assert.same({b = {2}}, getmetatable(proxy).__towatch(proxy))
  end)

  it("refuses a copy deeper than a stack can hold and goes on working", function()
    session.deep = {}
    local level = session.deep
    for _ = 1, 9000 do
      level.next = {}
      level = level.next
    end
    local message = "failed to serialize a 'table' value %- error growing %a+ stack"
    assert.matches(message, errorOf(cs.DeepCopy, session))
    assert.matches(message, errorOf(cs.DeepCopy, session.deep))
    session.after = 1
    assert.same({after = 1, deep = "a 'table' value"}, getmetatable(session).__towatch(session))
    assert.equal("userdata", type(cs.ShallowCopy(session).deep))
  end)

  it("keeps a table alive while a proxy refers to it, in a discarded session too", function()
    local s, number = cs.Create()
    s.t = {1}
    local proxy = s.t
    s.t = nil
    cs.Discard(number)
    s = nil
    collectgarbage()
    proxy[2] = 2
    assert.same({1, 2}, cs.DeepCopy(proxy))
  end)
end)
