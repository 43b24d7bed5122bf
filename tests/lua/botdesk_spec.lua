-- botdesk against the service test peer playing a virtual agents node.
local Peer = require "service_peer"
local class_methods = require "class_methods"
local json_methods = require "json_methods"

local JSON = { "ReleaseNodeResources", "CheckNodeResourcesReleased", "OpenSession", "CloseSession", "HoldSession",
  "ResumeSession", "SessionMethod", "ListAgents" }

local peer, botdesk, desk

setup(function()
  peer = Peer.start("bots")
  botdesk = require "botdesk"
  desk = botdesk.Botdesk("bots", "spec")
  desk:AddKnownVirtualAgents("127.0.0.1", peer.port)
  Peer.eventually(function() return desk:ListAgents("{}").result == "OK" end, 60)
end)

teardown(function() peer:stop() end)

describe("the Botdesk class", function()
  it("has the two address methods and the eight JSON methods", function()
    local names = class_methods(botdesk.Botdesk)
    local expected = { "SetClientAddress", "AddKnownVirtualAgents", unpack(JSON) }
    table.sort(expected)
    assert.are.same(expected, names)
  end)

  it("shares one client and raises the client's refusal of an address", function()
    botdesk.Botdesk("elsewhere", "other"):CloseSession("{}")
    assert.are.equal("spec", (peer:last("CloseSession")).origin)
    local ok, message = pcall(function() desk:AddKnownVirtualAgents("", "7000") end)
    assert.is_false(ok)
    assert.are.equal("AddKnownVirtualAgents: invalid address ':7000'", message)
  end)

  it("OpenSession carries the client address unless the request has one", function()
    desk:OpenSession('{"agent": "bot-1"}')
    assert.are.equal("", (peer:last("OpenSession")).arguments.clientAddress)
    desk:SetClientAddress("10.3.3.3")
    desk:OpenSession('{"agent": "bot-1"}')
    assert.are.equal("10.3.3.3", (peer:last("OpenSession")).arguments.clientAddress)
    desk:OpenSession('{"agent": "bot-1", "clientAddress": "mine"}')
    assert.are.equal("mine", (peer:last("OpenSession")).arguments.clientAddress)
    desk:SetClientAddress("")
  end)
end)

json_methods({ describe = describe, it = it, assert = assert }, function() return peer, desk end, JSON, "spec")
