-- pbxlink against the service test peer playing an Asterisk service node.
local Peer = require "service_peer"
local class_methods = require "class_methods"
local json_methods = require "json_methods"

local AMI = { "AmiAction", "AmiTestConnection", "AmiUpdateGlobalConfiguration", "AmiStoreTrunk", "AmiDeleteTrunk",
  "AmiValidateDialplanContext", "AmiStoreDialplanContext", "AmiDeleteDialplanContext", "AmiSendConsoleCommand",
  "AmiGetConfigurationFile" }

local peer, pbxlink, link

setup(function()
  peer = Peer.start("asterisks")
  pbxlink = require "pbxlink"
  link = pbxlink.Pbxlink("asterisks", "spec")
  link:AddKnownTelephonyProxy("127.0.0.1", peer.port)
  Peer.eventually(function() return link:AmiTestConnection("{}").result == "OK" end, 60)
end)

teardown(function() peer:stop() end)

describe("the Pbxlink class", function()
  it("has the ten Ami methods and AddKnownTelephonyProxy, no SetClientAddress", function()
    local names = class_methods(pbxlink.Pbxlink)
    local expected = { "AddKnownTelephonyProxy", unpack(AMI) }
    table.sort(expected)
    assert.are.same(expected, names)
    local ok, message = pcall(function() link:SetClientAddress("10.0.0.1") end)
    assert.is_false(ok)
    assert.matches("the value 'SetClientAddress' does not exist", message, 1, true)
  end)

  it("shares one client and raises the client's refusal of an address", function()
    pbxlink.Pbxlink("elsewhere", "other"):AmiAction("{}")
    assert.are.equal("spec", (peer:last("AmiAction")).origin)
    local ok, message = pcall(function() link:AddKnownTelephonyProxy("127.0.0.1", "99999") end)
    assert.is_false(ok)
    assert.are.equal("AddKnownTelephonyProxy: invalid address '127.0.0.1:99999'", message)
  end)
end)

json_methods({ describe = describe, it = it, assert = assert }, function() return peer, link end, AMI, "spec")
