-- The agent operations of IRAgentLink, a row per method, against a router
-- test peer: the command each one sends (keys and JSON types, "RID", the
-- time-out the router saw) and its result for the replies OK, FAIL, a text
-- that is not JSON, and no router at all.
local cjson = require "cjson"
local Peer = require "irrouter_peer"
local routeseat = require "routeseat.core"

local null = cjson.null
local peer, link, nowhere

-- "t1" .. "tn": the texts given as arguments #2 .. #(n+1).
local function T(n)
  local texts = {}
  for i = 1, n do texts[i] = "t" .. i end
  return texts
end

local function with(list, ...)
  local copy = {}
  for i, v in ipairs(list) do copy[i] = v end
  for _, v in ipairs({ ... }) do copy[#copy + 1] = v end
  return copy
end

local ids = { "i-1", "i-2" }
local wrapup = { code = "sale", notes = { "a", "b" } }

-- kind: table, bool, textnil (text or nil), text (text or ""), friend, stub.
local rows = {
  { "InteractionGetFromQueue", T(4), "InteractionGetFromQueue", "t4",
    { interactionID = "t2", agentAtVCC = "t3", RID = "t1" }, -1, "table" },
  { "InteractionGetFromQueueBotInteraction", T(4), "InteractionGetFromQueueBotInteraction", "t4",
    { interactionID = "t2", agentAtVCC = "t3", RID = "t1" }, -1, "table" },
  { "GetAccountsStatus", { '["c1@v"]' }, "GetAccountsStatus", "AGENT", { campaignList = '["c1@v"]', RID = "n/a" }, -1,
    "textnil", "statuses" },
  { "InteractionEventRead", { "t1", "t2", false, { "e1" } }, "InteractionEventRead", "AGENT",
    { interactionID = "t1", agentAtVCC = "t2", readMark = false, eventsRead = { "e1" }, RID = "n/a" }, -1, "bool" },
  { "InteractionArchive", { "t1", "t2", wrapup, "t4" }, "InteractionArchive", "AGENT",
    { interactionID = "t1", agentAtVCC = "t2", wrapupData = wrapup, comment = "t4", RID = "n/a" }, -1, "bool" },
  { "InteractionRearchive", T(1), "STRearchiveInteraction", "STATETEST", { interactionID = "t1", RID = "n/a" }, -1, "bool" },
  { "CommentInteraction", T(4), "CommentInteraction", "AGENT",
    { interactionID = "t2", agentAtVCC = "t3", comment = "t4", RID = "t1" }, -1, "bool" },
  { "SetCommentsAsRead", T(3), "SetCommentsAsRead", "AGENT", { interactionID = "t2", agentAtVCC = "t3", RID = "t1" }, -1,
    "table" },
  { "SetInteractionContact", T(3), "SetInteractionContact", "AGENT",
    { interactionID = "t1", contactID = "t2", contactName = "t3", RID = "n/a" }, -1, "bool" },
  { "RemoveContactConflict", T(2), "RemoveInteractionContactConflict", "AGENT", { interactionID = "t1", RID = "t2" }, -1,
    "bool" },
  { "MarkFirstResponseDate", T(1), "MarkFirstResponseDate", "AGENT", { interactionID = "t1", RID = "n/a" }, -1, "bool" },
  { "SetDataForReporting", { "t1", "t2", { k = 1.5 } }, "SetDataForReporting", "CHIRPO",
    { interactionID = "t1", dataType = "t2", data = { k = 1.5 }, RID = "n/a" }, 15, "table" },
  { "AddInteractionsToGroup", { "t1", ids, "t3", "t4" }, "AddInteractionsToGroup", "AGENT",
    { interactions = ids, groupId = "t3", vcc = "t4", RID = "t1" }, 15, "table" },
  { "RemoveInteractionsFromGroup", { "t1", ids, "t3", "t4" }, "RemoveInteractionsFromGroup", "AGENT",
    { interactions = ids, groupId = "t3", vcc = "t4", RID = "t1" }, 15, "table" },

  { "MailSend", T(11), "SendOutMail", "MAIL",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", from = "t4", to = "t5", cc = "t9", bcc = "t10",
      subject = "t6", body = "t7", attachments = "t8", RID = "t11" }, -1, "table" },
  { "MarkSpam", { ids }, "SpamTrain", "MAIL", { isSpam = true, interactionIDs = ids, RID = "n/a" }, -1, "table" },
  { "MarkNotSpam", { ids }, "SpamTrain", "MAIL", { isSpam = false, interactionIDs = ids, RID = "n/a" }, -1, "table" },
  { "DeleteSpam", { ids }, "DestroySpamInteractions", "AGENT", { interactionIDs = ids, RID = "n/a" }, -1, "table" },
  { "IMCreateOutgoing", T(6), "CreateOutgoing", "IM",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t5", protocol = "t3", contact = "t6", buddy = "t4",
      RID = "n/a" }, -1, "table" },
  { "IMAcceptFriend", T(3), nil, nil, nil, nil, "stub" },
  { "IMAddFriend", T(3), nil, nil, nil, nil, "stub" },
  { "IMSendFile", T(2), nil, nil, nil, nil, "stub" },
  { "CallCreate", T(4), "CreateOutgoing", "CALL",
    { interactionID = "t1", agentID = "t2", campaignAtVCC = "t3", number = "t4", RID = "n/a" }, -1, "table" },
  { "CallTransfer", T(2), nil, nil, nil, nil, "stub" },
  { "CallRequeue", T(2), nil, nil, nil, nil, "stub" },
  { "CallAddParty", T(2), nil, nil, nil, nil, "stub" },
  { "CallCommitAttendedTransfer", T(1), "CommitAttendedTransfer", "CALL", { interactionID = "t1", RID = "n/a" }, -1, "table" },
  { "CallCancelAttendedTransfer", T(1), "CancelAttendedTransfer", "CALL", { interactionID = "t1", RID = "n/a" }, -1, "table" },
  { "CallCloseAgentLeg", T(2), "CloseAgentLeg", "CALL", { interactionID = "t1", agentID = "t2", RID = "n/a" }, -1, "table" },
  { "StartRecord", T(1), "StartRecord", "CALL", { interactionID = "t1", RID = "n/a" }, -1, "table" },
  { "StopRecord", T(1), "StopRecord", "CALL", { interactionID = "t1", RID = "n/a" }, -1, "table" },
  { "Hold", T(1), "HoldCall", "CALL", { interactionID = "t1", RID = "n/a" }, -1, "table" },
  { "Unhold", T(1), "UnholdCall", "CALL", { interactionID = "t1", RID = "n/a" }, -1, "table" },

  { "FacebookCreate", T(7), "CreateOutgoing", "FACEBOOK",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", destination = "t5",
      destinationType = "t6", destinationName = "t7", RID = "n/a" }, -1, "table" },
  { "FacebookGetPages", T(2), "GetAccountPages", "FACEBOOK", { campaignAtVCC = "t1", account = "t2", RID = "n/a" }, -1,
    "textnil", "pages" },
  { "FBSetStatus", T(3), "SetStatus", "FACEBOOK", { campaignAtVCC = "t1", account = "t2", status = "t3", RID = "n/a" },
    -1, "bool" },
  { "FBCreatePost", T(8), "CreatePost", "FACEBOOK",
    { fake_event_id = "t1", interactionId = "t2", campaignAtVCC = "t3", account = "t4", agentAtVCC = "t5",
      destination = "t6", post = "t7", RID = "t8" }, -1, "table" },
  { "FBLikeObject", { "t1", "t2", "t3", "t4", "t5", "t6", false, "t8" }, "LikeObject", "FACEBOOK",
    { fake_event_id = "t1", interactionId = "t2", campaignAtVCC = "t3", account = "t4", page = "t5", objectId = "t6",
      like = false, RID = "t8" }, -1, "bool" },
  { "FBPublishPhoto", T(4), "PublishPhoto", "FACEBOOK",
    { campaignAtVCC = "t1", account = "t2", albumId = "t3", photoId = "t4", RID = "n/a" }, -1, "bool" },
  { "FBGetFriendData", T(3), "GetFriendData", "FACEBOOK",
    { campaignAtVCC = "t1", account = "t2", friendId = "t3", RID = "n/a" }, -1, "friend" },

  { "TwitterDM", T(7), "SendDirectMessage", "TWITTER",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", targetUser = "t5",
      targetUserId = "t6", message = "t7", RID = "n/a" }, -1, "table" },
  { "TwitterDMFromTweet", T(8), "SendDirectMessageFromTweet", "TWITTER",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", targetUser = "t5",
      targetUserId = "t6", message = "t7", tweet = "t8", RID = "n/a" }, -1, "table" },
  { "TwitterGetUser", T(3), "GetUserInfo", "TWITTER", { campaignAtVCC = "t2", account = "t3", screen_name = "t1", RID = "n/a" },
    -1, "table" },
  { "TwitterCreate", T(7), "CreateOutgoing", "TWITTER",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", destination = "t5",
      parentInteractionId = "t6", RID = "t7" }, -1, "table" },
  { "TwitterShowRelationship", T(4), "ShowRelationship", "TWITTER",
    { campaignAtVCC = "t1", account = "t2", to_account = "t3", RID = "t4" }, -1, "text", "relationship" },
  { "Tweet", T(6), "TweetStatus", "TWITTER",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", status = "t5",
      attachment_url = "t6", RID = "n/a" }, -1, "table" },
  { "ReTweet", T(5), "Retweet", "TWITTER",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", tweet_id = "t5", RID = "n/a" },
    -1, "table" },
  { "ReplyTweet", T(7), "ReplyTweet", "TWITTER",
    { interactionID = "t1", campaignAtVCC = "t2", agentAtVCC = "t3", account = "t4", status = "t5", tweet_id = "t6",
      exclude_reply_user_ids = "t7", RID = "n/a" }, -1, "table" },
}
for _, follow in ipairs({ { "TwitterFollow", "FollowUser" }, { "TwitterUnFollow", "UnFollowUser" },
  { "TwitterBlockExists", "BlockExists" }, { "TwitterBlockUser", "BlockUser" }, { "TwitterUnBlockUser", "UnBlockUser" } }) do
  rows[#rows + 1] = { follow[1], T(3), follow[2], "TWITTER",
    { campaignAtVCC = "t1", account = "t2", userId = "t3", RID = "n/a" }, -1, "table" }
end

local okReply = { result = "OK", statuses = { s = 1 }, pages = { "p1" }, relationship = { following = true } }
local failReply = { result = "FAIL", reason = "Error running request" }

local function call(target, row)
  local args = row[2]
  return target[row[1]](target, unpack(args, 1, table.maxn(args)))
end

-- What each kind of result gives for each reply: OK, FAIL, not JSON, no router.
local function check(kind, member, reply, answer)
  if kind == "stub" then return assert.is_true(answer) end
  if kind == "bool" then return assert.are.equal(reply == "ok", answer) end
  if kind == "textnil" or kind == "text" then
    if reply == "ok" then return assert.are.same(okReply[member], cjson.decode(answer)) end
    if kind == "text" and reply ~= "garbled" then return assert.are.equal("", answer) end
    return assert.is_nil(answer)
  end
  if reply == "ok" then return assert.are.same(okReply, answer) end
  if reply == "garbled" then
    assert.are.equal("INTERNAL_ERROR", answer.result)
    return assert.are.equal("Internal Error", answer.description)
  end
  if kind == "friend" then return assert.are.equal("", answer) end
  if reply == "fail" then return assert.are.same(failReply, answer) end
  assert.is_nil(answer)
end

local connected = Peer.connected

setup(function()
  peer = Peer.start("commands")
  link = routeseat.IRAgentLink("commands")
  assert.is_true(link:DiscoverIRs({ peer.address }))
  assert.is_true(connected(link))
  nowhere = routeseat.IRAgentLink("commands-without-router")
end)
teardown(function() peer:stop() end)
before_each(function() peer:forget() end)

describe("IRAgentLink agent operations", function()
  it("are 55 besides DiscoverIRs, OnProxyDown and SendCommand", function()
    local count = 0
    for name, value in pairs(routeseat.IRAgentLink) do
      if type(value) == "function" and name ~= "new" then count = count + 1 end
    end
    assert.are.equal(58, count)
    assert.are.equal(55, #rows + 2) -- the two label methods have tests of their own
  end)

  for _, row in ipairs(rows) do
    local method, command, proxyType, fields, timeout, kind, member = row[1], row[3], row[4], row[5], row[6], row[7], row[8]
    it(method .. " sends its command and answers by its kind", function()
      for _, reply in ipairs({ "ok", "fail", "garbled" }) do
        if command then
          if reply == "ok" then peer:replyWith(command, okReply)
          elseif reply == "fail" then peer:replyWith(command, failReply)
          else peer:reply(command, "<no json>") end
        end
        check(kind, member, reply, call(link, row))
      end
      check(kind, member, "none", call(nowhere, row))
      if not command then
        assert.are.same({}, peer:received("*"))
        return
      end
      local requests = peer:received(command)
      assert.are.equal(3, #requests)
      local expected = { command = command, proxyType = proxyType }
      for key, value in pairs(fields) do expected[key] = value end
      for _, request in ipairs(requests) do
        assert.are.same(expected, request.sent)
        assert.are.equal(timeout, request.timeout)
      end
    end)
  end

  -- A method call as scripts write it, so that the message names the method.
  local function methodCall(name, args)
    local chunk = assert(loadstring("local link, a = ... local r = link:" .. name .. "(unpack(a, 1, a.n)) return r"))
    args.n = table.maxn(args)
    return pcall(chunk, link, args)
  end

  it("raise Lua's argument error for a missing or non-text text argument and send nothing", function()
    for _, row in ipairs(rows) do
      local args = row[2]
      local last
      for i = 1, table.maxn(args) do
        if type(args[i]) == "string" then last = i end
      end
      if last then -- the spam methods take only a value
        local short = {}
        for i = 1, last - 1 do short[i] = args[i] end
        local ok, err = methodCall(row[1], short)
        assert.is_false(ok)
        assert.are.equal(("bad argument #%d to '%s' (string expected, got no value)"):format(last, row[1]), err:gsub("^.-:%d+: ", ""))
        local bad = with(args)
        bad[last] = {}
        ok, err = methodCall(row[1], bad)
        assert.is_false(ok)
        assert.are.equal(("bad argument #%d to '%s' (string expected, got table)"):format(last, row[1]), err:gsub("^.-:%d+: ", ""))
      end
    end
    assert.are.same({}, peer:received("*"))
  end)
end)

describe("flags and optional arguments", function()
  it("InteractionGetFromQueue sends fromTakeNextBest = true only when the flag is set", function()
    for _, case in ipairs({ { nil, nil }, { false, nil }, { true, true }, { 1, true }, { "no", true } }) do
      peer:forget()
      link:InteractionGetFromQueue("r", "i", "a", "MAIL", case[1])
      assert.are.equal(case[2], peer:received("InteractionGetFromQueue")[1].sent.fromTakeNextBest)
    end
  end)

  it("readMark and like are true unless given a boolean; a missing eventsRead is null", function()
    for _, case in ipairs({ { nil, true }, { false, false }, { true, true }, { 1, true }, { "no", true } }) do
      peer:forget()
      link:InteractionEventRead("i", "a", case[1])
      local sent = peer:received("InteractionEventRead")[1].sent
      assert.are.equal(case[2], sent.readMark)
      assert.are.equal(null, sent.eventsRead)
      link:FBLikeObject("e", "i", "c", "a", "p", "o", case[1], "r")
      assert.are.equal(case[2], peer:received("LikeObject")[1].sent.like)
    end
  end)

  it("GetAccountsStatus takes its time-out from a number or a text reading as one", function()
    -- A minute and more: the reply comes, and only a hang should miss it.
    for _, case in ipairs({ { nil, -1 }, { 65, 65 }, { "70", 70 }, { "x", -1 }, { 62.9, 62 } }) do
      peer:forget()
      link:GetAccountsStatus("[]", case[1])
      assert.are.equal(case[2], peer:received("GetAccountsStatus")[1].timeout)
    end
    assert.has_error(function() link:GetAccountsStatus("[]", 1 / 0) end,
      "bad argument #2 to 'GetAccountsStatus' (number out of range)")
  end)

  it("text results are nil (or the empty text) when the OK reply lacks the member", function()
    peer:replyWith("GetAccountsStatus", { result = "OK" })
    assert.is_nil(link:GetAccountsStatus("[]"))
    peer:replyWith("ShowRelationship", { result = "OK" })
    assert.are.equal("", link:TwitterShowRelationship("c", "a", "b", "r"))
  end)

  it("value arguments take any Lua value", function()
    link:InteractionArchive("i", "a", nil, "c")
    link:InteractionArchive("i", "a", "text", "c")
    link:InteractionArchive("i", "a", {}, "c")
    local sent = peer:received("InteractionArchive", 3)
    assert.are.equal(null, sent[1].sent.wrapupData)
    assert.are.equal("text", sent[2].sent.wrapupData)
    assert.are.same({}, sent[3].sent.wrapupData)
  end)

  it("a value that contains itself raises a Lua error and sends nothing", function()
    local cyclic = {}
    cyclic[1] = cyclic
    assert.has_error(function() link:MarkSpam(cyclic) end,
      "LuaTable2JSON: the table contains itself, a cycle has no JSON form")
    assert.are.same({}, peer:received("*"))
  end)
end)

describe("label methods", function()
  before_each(function()
    peer:default("GetInteractionDetail")
    peer:default("AddInteractionLabel")
    peer:default("RemoveInteractionLabel")
  end)

  it("send nothing more when the detail reply has no interaction, even when it is OK", function()
    assert.is_false(link:AddInteractionLabel("i-1", "l-1", '{"color":"red"}'))
    assert.is_false(link:RemoveInteractionLabel("i-1", "l-1"))
    assert.are.equal(2, #peer:received("GetInteractionDetail"))
    assert.are.same({ command = "GetInteractionDetail", proxyType = "AGENT", interactionID = "i-1", RID = "n/a" },
      peer:received("GetInteractionDetail")[1].sent)
    assert.are.same({}, peer:received("AddInteractionLabel"))
    assert.are.same({}, peer:received("RemoveInteractionLabel"))
    assert.is_false(nowhere:AddInteractionLabel("i-1", "l-1", "{}"))
  end)

  it("send the label command to the interaction's type and answer its OK test", function()
    peer:replyWith("GetInteractionDetail", { result = "FAIL", interaction = { type = "MAIL" } })
    assert.is_true(link:AddInteractionLabel("i-1", "l-1", '{"color":"red"}'))
    assert.are.same({ command = "AddInteractionLabel", proxyType = "MAIL", interactionID = "i-1", labelID = "l-1",
      labelInfo = { color = "red" }, RID = "n/a" }, peer:received("AddInteractionLabel")[1].sent)
    peer:replyWith("RemoveInteractionLabel", failReply)
    assert.is_false(link:RemoveInteractionLabel("i-1", "l-2"))
    assert.are.same({ command = "RemoveInteractionLabel", proxyType = "MAIL", interactionID = "i-1", labelID = "l-2",
      RID = "n/a" }, peer:received("RemoveInteractionLabel")[1].sent)
  end)

  it("send labelInfo that is not JSON as null; the second command still goes", function()
    peer:replyWith("GetInteractionDetail", { result = "OK", interaction = { type = "CHAT" } })
    assert.is_true(link:AddInteractionLabel("i-1", "l-1", "not json"))
    local sent = peer:received("AddInteractionLabel")[1].sent
    assert.are.equal("CHAT", sent.proxyType)
    assert.are.equal(null, sent.labelInfo)
  end)

  it("answer false for a detail reply that is not JSON", function()
    peer:reply("GetInteractionDetail", "<html>")
    assert.is_false(link:AddInteractionLabel("i-1", "l-1", "{}"))
    assert.are.same({}, peer:received("AddInteractionLabel"))
  end)
end)
