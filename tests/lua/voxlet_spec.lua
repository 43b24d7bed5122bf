-- voxlet against the service test peer playing a speech service node.
local Peer = require "service_peer"
local class_methods = require "class_methods"
local cjson = require "cjson"

local peer, voxlet, speech

local function pack(...) return { n = select("#", ...), ... } end

-- A request of the given members that names the peer as the speech service.
local function request(members)
  local all = { type = "google", serviceAddress = "127.0.0.1", servicePort = peer.port }
  for name, value in pairs(members or {}) do all[name] = value end
  return cjson.encode(all)
end

local RESOURCES = { GetVoices = "voices", GetGrammars = "grammars", GetRecognitionLanguages = "recognitionLanguages" }

setup(function()
  peer = Peer.start("speech")
  voxlet = require "voxlet"
  speech = voxlet.Voxlet()
  Peer.eventually(function() return speech:GetResources(request({ voices = true })).result == "OK" end, 60)
  for command, member in pairs(RESOURCES) do peer:reply(command, { result = "OK", value = { member .. "-1" } }) end
end)

teardown(function() peer:stop() end)

describe("the Voxlet class", function()
  it("has its two methods and constructs without arguments, ignoring any", function()
    local names = class_methods(voxlet.Voxlet)
    assert.are.same({ "GetProperty", "GetResources" }, names)
    assert.are.equal("userdata", type(voxlet.Voxlet("x", {})))
  end)
end)

describe("GetResources", function()
  local function asked()
    local counts = {}
    for command in pairs(RESOURCES) do counts[command] = #peer:received(command) end
    return counts
  end

  -- the flags, the resources asked of the service, the answer
  local CASES = {
    { { voices = true }, { GetVoices = 1 }, { result = "OK", voices = { "voices-1" } } },
    { {}, {}, { result = "OK" } },
    { { voices = true, grammars = false, recognitionLanguages = true }, { GetVoices = 1, GetRecognitionLanguages = 1 },
      { result = "OK", voices = { "voices-1" }, recognitionLanguages = { "recognitionLanguages-1" } } },
    { { voices = true, grammars = true, recognitionLanguages = true },
      { GetVoices = 1, GetGrammars = 1, GetRecognitionLanguages = 1 },
      { result = "OK", voices = { "voices-1" }, grammars = { "grammars-1" },
        recognitionLanguages = { "recognitionLanguages-1" } } },
  }

  it("asks the service for exactly the resources flagged", function()
    for i, case in ipairs(CASES) do
      local before = asked()
      assert.are.same(case[3], speech:GetResources(request(case[1])), i)
      local after = asked()
      for command in pairs(RESOURCES) do
        assert.are.equal((case[2][command] or 0), after[command] - before[command], i .. " " .. command)
      end
    end
  end)

  it("sends the provider type, the request and the log metadata", function()
    speech:GetResources(request({ type = "amazon", voices = true, logMetadata = { call = "c-1", tenant = { id = 4 } } }))
    local seen = (peer:last("GetVoices")).arguments
    assert.are.equal("amazon", seen.provider)
    assert.are.same({ call = "c-1", tenant = { id = 4 } }, seen.logMetadata)
    assert.are.same({ call = "c-1", tenant = { id = 4 } }, seen.request.logMetadata)
    assert.is_true(seen.request.voices)
    speech:GetResources(request({ voices = true }))
    assert.are.same({}, (peer:last("GetVoices")).arguments.logMetadata)
  end)

  it("answers any failure with the CLIENT_ERROR table alone", function()
    peer:error("GetGrammars", "UNAVAILABLE", "no grammars today")
    local cases = {
      { { voices = true, grammars = true }, "GetGrammars: no grammars today" },
      { { type = "parrot", voices = true }, "SpeechProvider::Create: unknown provider type 'parrot'" },
      { { voices = true, logMetadata = "not an object" }, "logMetadata: an object expected" },
      { { voices = true, logMetadata = { 1, 2 } }, "logMetadata: an object expected" },
      { { type = 7 }, "JSONObject: a value of type integer is not a string" },
      { { servicePort = 0 }, "SpeechClient: invalid address '127.0.0.1:0'" },
    }
    for _, case in ipairs(cases) do
      assert.are.same({ result = "CLIENT_ERROR", reason = case[2] }, speech:GetResources(request(case[1])))
    end
    assert.are.same({ result = "CLIENT_ERROR",
      reason = 'SpeechProvider::Create: the request needs "serviceAddress" naming the speech service' },
      speech:GetResources('{"type": "google", "voices": true}'))
    peer:reply("GetVoices", "[1, 2]")
    assert.are.same({ result = "CLIENT_ERROR", reason = "GetVoices: the reply is no JSON object" },
      speech:GetResources(request({ voices = true })))
    peer:reply("GetVoices", { result = "OK", value = { "voices-1" } })
    peer:reply("GetGrammars", { result = "OK", value = { "grammars-1" } })
  end)
end)

describe("GetProperty", function()
  it("asks for the property and gives {result = 'OK', data = value}", function()
    peer:reply("GetProperty", { result = "OK", value = { rate = 16000 } })
    assert.are.same({ result = "OK", data = { rate = 16000 } },
      speech:GetProperty(request({ type = "microsoft", property = "sampleRate" })))
    local seen = (peer:last("GetProperty")).arguments
    assert.are.equal("sampleRate", seen.property)
    assert.are.equal("microsoft", seen.provider)
    assert.are.equal("sampleRate", seen.request.property)
    peer:silence("GetProperty")
    assert.are.same({ result = "CLIENT_ERROR", reason = "GetProperty: no reply from the service" },
      speech:GetProperty(request({ property = "sampleRate" })))
    peer:default("GetProperty")
  end)
end)

describe("bad input", function()
  it("raises for a request that is not JSON or not a text, asking nobody", function()
    local _, before = peer:last("GetVoices")
    local cases = {
      { function() local r = speech:GetResources('{"voices": ') return r end, "JSON parse error at offset 11" },
      { function() local r = speech:GetProperty() return r end, "bad argument #1 to 'GetProperty' (string expected, got no value)" },
      { function() local r = speech.GetResources(nil, "{}") return r end, "Voxlet expected, got nil" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.is_truthy(message:find(case[2], 1, true), message)
    end
    assert.are.equal(before, select(2, peer:last("GetVoices")))
  end)
end)
