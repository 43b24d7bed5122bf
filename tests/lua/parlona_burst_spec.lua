-- The chat module against a chat server written from the wire layout alone
-- (tests/lua/chat_burst_peer.py), which shares no code with the chat client
-- or its test peer: every login's answer comes in one write with events for
-- the new token right behind it, and each of them must reach Lua, in order.
-- Kept apart from parlona_spec, whose process is configured for its own peer.
local LinePeer = require "line_peer"
local parlona = require "parlona"

describe("parlona against an outside chat server", function()
  local peer

  setup(function() peer = LinePeer.start("python3 tests/lua/chat_burst_peer.py") end)
  teardown(function() peer:stop() end)

  it("hands Lua every event sent right behind a login's answer, in order", function()
    -- A minute for each answer: only a hang should fail a request.
    assert.is_true(parlona.Configure({ server = "127.0.0.1", port = peer.port, timeout = 60000 }))
    local users = {}
    for i = 1, 100 do users[i] = assert(parlona.Login("outside" .. i, "vcc1")) end
    -- A session offered behind all the rest: when it is there, whatever came
    -- before it for that user is there too.
    for _, user in ipairs(users) do assert.are.equal("ok", peer:command("mark " .. user.id)) end
    local arrived, wrong = 0, {}
    for i, user in ipairs(users) do
      local seen = {}
      repeat
        local event = user:GetMessage(60000)
        seen[#seen + 1] = event and event.session_id .. ":" .. (event.text or event.reason) or "none"
      until seen[#seen] == "end:chat_offer" or seen[#seen] == "none"
      arrived = arrived + #seen - 1
      if table.concat(seen, " ") ~= "b1:chat_offer b1:one b1:two end:chat_offer" then
        wrong[#wrong + 1] = ("login %d: %s"):format(i, table.concat(seen, " "))
      end
    end
    assert.are.same({}, wrong)
    assert.are.equal(3 * #users, arrived)
    for _, user in ipairs(users) do user:Logout() end
  end)

  -- This server gives every login of an id the same token.
  it("keeps a newer login's events when an older User of its id logs out again", function()
    local older = assert(parlona.Login("twice", "vcc1"))
    older:Logout()
    local newer = assert(parlona.Login("twice", "vcc1"))
    older:Logout()
    local witness = assert(parlona.Login("witness", "vcc1"))
    -- Delivered in the order sent: once the witness has its mark, the newer
    -- login has its own, if it was still routed.
    assert.are.equal("ok", peer:command("mark " .. newer.id))
    assert.are.equal("ok", peer:command("mark " .. witness.id))
    local function drain(user, wait)
      local seen = {}
      repeat
        local event = user:GetMessage(wait)
        seen[#seen + 1] = event and event.session_id .. ":" .. (event.text or event.reason) or "none"
      until seen[#seen] == "end:chat_offer" or seen[#seen] == "none"
      return table.concat(seen, " ")
    end
    assert.are.equal("b1:chat_offer b1:one b1:two end:chat_offer", drain(witness, 60000))
    -- The queue is the id's, and one token cannot tell the two logins apart:
    -- what of the older login's own events the command thread had not routed
    -- by its logout goes to the newer one, which then hears its own offer of
    -- b1 as a new participant. Its own events and its mark come last.
    local seen = drain(newer, 0)
    assert.is_truthy(seen:find("b1:[%a_]+ b1:one b1:two end:chat_offer$"), seen)
    newer:Logout()
    witness:Logout()
  end)
end)
