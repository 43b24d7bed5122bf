-- The streampost module seen from Lua, against librdkafka's mock cluster
-- (streampost_testpeer): configuration errors, result codes, exact payloads
-- and keys read back, and the delivery faults.
local LinePeer = require "line_peer"
local cjson = require "cjson"
local streampost = require "streampost"

local peer

setup(function()
  peer = LinePeer.start(assert(os.getenv("STREAMPOST_TESTPEER"), "STREAMPOST_TESTPEER is not set"))
end)
teardown(function() peer:stop() end)

local function hex(s) return (s:gsub(".", function(c) return ("%02x"):format(c:byte()) end)) end

local function topic(name)
  assert.are.equal("ok", peer:command("topic " .. name))
  return name
end

local function config(topics, properties)
  return { nodes = { { host = "127.0.0.1", port = peer.port } }, topics = topics, config = properties }
end

local function publisher(topics, properties)
  local p = streampost.KafkaPublisher()
  assert.is_true(p:init(config(topics, properties)))
  return p
end

local function codes(...) return { ... } end

describe("streampost configuration", function()
  it("refuses configurations without usable nodes or topics", function()
    local prefix = "Invalid configuration for kafka publisher. "
    local defined = prefix .. "nodes and topics must be defined."
    local cases = {
      { nil, defined },
      { "nodes", defined },
      { { topics = "t" }, defined },
      { { nodes = { {} } }, defined },
      { { nodes = {}, topics = "t" }, prefix .. "nodes must be an array." },
      { { nodes = { {} }, topics = {} }, prefix .. "topics must be a string or an array of strings." },
      { { nodes = { {} }, topics = 5 }, prefix .. "topics must be a string or an array of strings." },
      { { nodes = { {} }, topics = { "a", {} } }, prefix .. "topics must be a string or an array of strings." },
      -- librdkafka would cut the name at its zero byte: "t\0x" would publish to t
      { { nodes = { {} }, topics = "t\0x" }, prefix .. "topic names must not hold zero bytes." },
      { { nodes = { {} }, topics = { "t", "t\0" } }, prefix .. "topic names must not hold zero bytes." },
    }
    local p = streampost.KafkaPublisher()
    for _, case in ipairs(cases) do
      assert.has_error(function() p:init(case[1]) end, case[2])
    end
    assert.is_false(p:getIsInit())
  end)

  it("hands config entries of every type to the producer", function()
    local p = streampost.KafkaPublisher()
    assert.is_true(p:init(config("t", { acks = "all", ["linger.ms"] = 5, ["enable.idempotence"] = false,
      ["queue.buffering.max.ms"] = 0.5, ignored = { 1 } })))
    assert.is_false(p:init(config("t", { ["no.such.property"] = "x" })))
    assert.is_false(p:getIsInit())
    assert.is_false(p:init(config("t", { ["linger.ms"] = true })))
    assert.is_false(p:init(config("t", { ["enable.idempotence"] = 3 })))
  end)

  it("exposes the result codes", function()
    assert.are.same({ 1, -1, -2, -3, -4 }, { streampost.OK, streampost.TIMEOUT_ERROR, streampost.INIT_ERROR,
      streampost.PUBLISH_ERROR, streampost.TOPIC_ERROR })
  end)
end)

describe("streampost publishing", function()
  it("answers with codes before init and for unknown topics", function()
    local p = streampost.KafkaPublisher()
    assert.are.same({ false, -2 }, codes(p:publish("t", "x")))
    assert.are.same({ false, -2 }, codes(p:publish("t")))
    assert.is_false(p:reset())
    p = publisher(topic("known"))
    assert.are.same({ false, -4 }, codes(p:publish("other", "x")))
    assert.are.same({ false, -4 }, codes(p:publish("known")))
  end)

  it("delivers texts with zero bytes, numbers, tables and keys exactly", function()
    local t = topic("exact")
    local p = publisher({ t })
    local sent = {
      { "a\0b\0", nil, "a\0b\0" },
      { 42, nil, "42" },
      { { id = 7 }, nil, '{"id":7}' },
      { { 1, "two" }, "key\0k", '[1,"two"]' },
      { "", "k", "" },
    }
    for _, case in ipairs(sent) do
      assert.are.same({ true, 1 }, codes(p:publish(t, case[1], case[2])))
    end
    local read = cjson.decode(peer:command("read " .. t))
    assert.are.equal(#sent, #read)
    for i, case in ipairs(sent) do
      assert.are.equal(hex(case[3]), read[i].payload)
      assert.are.equal(case[2] and hex(case[2]) or cjson.null, read[i].key)
    end
  end)

  it("reports a message the broker never took as a time-out", function()
    local t = topic("down")
    local p = publisher(t, { ["message.timeout.ms"] = 1000 })
    assert.are.same({ true, 1 }, codes(p:publish(t, "before")))
    assert.are.equal("ok", peer:command("down"))
    -- the producer gives the message up before the flush's own time-out
    assert.are.same({ false, -1 }, codes(p:publish(t, "lost", nil, 10000)))
    assert.are.same({ false, -1 }, codes(p:publish(t, "lost too", nil, 200)))
    assert.are.equal("ok", peer:command("up"))
  end)

  it("reports a refused message as a publish error", function()
    local t = topic("refused")
    local p = publisher(t)
    assert.are.equal("ok", peer:command("errors 1 10")) -- MSG_SIZE_TOO_LARGE, not retried
    assert.are.same({ false, -3 }, codes(p:publish(t, "refused")))
    assert.are.same({ true, 1 }, codes(p:publish(t, "taken")))
    local read = cjson.decode(peer:command("read " .. t))
    assert.are.same({ hex("taken") }, { read[#read].payload })
  end)

  -- Produce requests answered with REQUEST_TIMED_OUT (7) store nothing; the
  -- producer retries them. Only a message the broker finally stored is
  -- reported delivered, and the topic holds exactly the delivered ones.
  it("reports delivered only what the broker stored under injected errors", function()
    local cases = {
      { name = "retried", errors = 5, properties = { ["retry.backoff.ms"] = 10 }, stored = true },
      { name = "noretry", errors = 1, properties = { ["message.send.max.retries"] = 0 }, stored = false },
      -- the first try and two retries take the three errors up
      { name = "exhausted", errors = 3, properties = { ["message.send.max.retries"] = 2, ["retry.backoff.ms"] = 10 },
        stored = false },
    }
    for _, case in ipairs(cases) do
      local t = topic("injected-" .. case.name)
      local p = publisher(t, case.properties)
      assert.are.same({ true, 1 }, codes(p:publish(t, "first")))
      assert.are.equal("ok", peer:command(("errors %d 7"):format(case.errors)))
      local published = codes(p:publish(t, "under errors", nil, 60000)) -- the retried one is stored: only a hang should miss it
      local payloads = {}
      for _, message in ipairs(cjson.decode(peer:command("read " .. t))) do payloads[#payloads + 1] = message.payload end
      if case.stored then
        assert.are.same({ true, 1 }, published, case.name)
        assert.are.same({ hex("first"), hex("under errors") }, payloads, case.name)
      else
        assert.are.same({ false, -3 }, published, case.name)
        assert.are.same({ hex("first") }, payloads, case.name)
      end
    end
  end)

  it("never counts the late report of an earlier message for a later one", function()
    local t = topic("late")
    local p = publisher(t)
    assert.are.same({ true, 1 }, codes(p:publish(t, "connects")))
    -- the next request is refused, but only after this publish has given up
    assert.are.equal("ok", peer:command("slow 10 1500"))
    assert.are.same({ false, -1 }, codes(p:publish(t, "late", nil, 200)))
    -- this flush also waits for the refusal of "late", reported after "next"
    assert.are.same({ true, 1 }, codes(p:publish(t, "next")))
  end)

  it("waits the longest wait for a timeout beyond every integer, and refuses NaN", function()
    local t = topic("longest")
    local p = publisher(t)
    assert.are.same({ true, 1 }, codes(p:publish(t, "connects")))
    -- Each answer comes half a second late: a wait cut to 0 or 1 ms gave up
    -- before it, a wait in progress ends with it however late.
    for _, timeout in ipairs({ math.huge, 1e300, 2 ^ 32 + 1 }) do
      assert.are.equal("ok", peer:command("slow 0 500"))
      assert.are.same({ true, 1 }, codes(p:publish(t, "late", nil, timeout)), tostring(timeout))
    end
    assert.has_error(function() p:publish(t, "x", nil, 0 / 0) end,
      "bad argument #4 to 'publish' (number from -2147483648 to 2147483647 expected, got nan)")
  end)

  it("resets and initialises again", function()
    local t = topic("again")
    local p = publisher(t)
    assert.is_true(p:reset())
    assert.is_false(p:getIsInit())
    assert.are.same({ false, -2 }, codes(p:publish(t, "x")))
    assert.is_false(p:reset())
    assert.is_true(p:init(config(t)))
    assert.is_true(p:init(config(t)))
    assert.is_true(p:getIsInit())
    assert.are.same({ true, 1 }, codes(p:publish(t, "x")))
  end)

  it("refuses messages and topics of other types", function()
    local p = publisher("known")
    assert.has_error(function() p:publish("known", true) end, "Invalid message. Must be a string or a table.")
    local ok, err = pcall(p.publish, p, {}, "x")
    assert.is_false(ok)
    assert.matches("string expected, got table", err, 1, true)
  end)
end)
