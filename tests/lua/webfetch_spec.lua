-- webfetch against the recording HTTP test peer.
local Peer = require "http_peer"
local class_methods = require "class_methods"
local cjson = require "cjson"

local VERBS = { Get = "GET", Head = "HEAD", Post = "POST", Put = "PUT", Delete = "DELETE", Options = "OPTIONS", Patch = "PATCH" }

local peer, webfetch, web

-- n bytes counting 0, 1, ... 255, 0, ... as the peer's /bytes/<n> sends them.
local function counting(n)
  local bytes = {}
  for i = 0, n - 1 do bytes[#bytes + 1] = string.char(i % 256) end
  return table.concat(bytes)
end

setup(function()
  peer = Peer.start()
  webfetch = require "webfetch"
  web = webfetch.Webfetch("http", "spec")
end)

teardown(function() peer:stop() end)

describe("the Webfetch class", function()
  it("has Call and one method per verb", function()
    local names = class_methods(webfetch.Webfetch)
    assert.are.same({ "Call", "Delete", "Get", "Head", "Options", "Patch", "Post", "Put" }, names)
  end)
end)

describe("the verb methods", function()
  it("send their own method whatever the request names, with the status, header lines and body back", function()
    for name, verb in pairs(VERBS) do
      local path = "/verb/" .. name
      local reply = web[name](web, cjson.encode({ url = peer:url(path), method = "TRACE" }))
      assert.are.equal("OK", reply.result, name)
      assert.are.equal(200, reply.status, name)
      assert.are.equal("yes", reply.headers["X-Recorded"], name)
      assert.are.equal(verb == "HEAD" and "" or ("reply to " .. verb .. " " .. path), reply.body, name)
      local seen = peer:last()
      assert.are.equal(verb, seen.method, name)
      assert.are.equal(path, seen.target, name)
    end
  end)

  it("Call keeps the request's method, and a request without one is a GET", function()
    local request = { url = peer:url("/call"), method = "POST" }
    assert.are.equal("reply to GET /call", web:Get(cjson.encode(request)).body)
    assert.are.equal("reply to POST /call", web:Call(cjson.encode(request)).body)
    assert.are.equal("POST", peer:last().method)
    assert.are.equal("reply to GET /call", web:Call(cjson.encode({ url = peer:url("/call") })).body)
    assert.are.equal("GET", peer:last().method)
  end)

  it("give an error status as a reply", function()
    local reply = web:Get(cjson.encode({ url = peer:url("/status/404") }))
    assert.are.same({ "OK", 404, "not found here" }, { reply.result, reply.status, reply.body })
  end)

  it("keep every byte of the bodies both ways and send the given header lines", function()
    local body = counting(300)
    web:Put(cjson.encode({ url = peer:url("/put"), body = body,
                           headers = { ["Content-Type"] = "application/x-bytes", ["X-Token"] = "t1" } }))
    local seen = peer:last()
    assert.are.equal(body, seen.body)
    assert.are.equal("application/x-bytes", seen.headers["content-type"])
    assert.are.equal("t1", seen.headers["x-token"])
    assert.are.equal(counting(70000), web:Get(cjson.encode({ url = peer:url("/bytes/70000") })).body)
  end)
end)

describe("failures", function()
  it("give CLIENT_ERROR and send nothing for a bad scheme, an injected header or a bad request", function()
    local before = peer:count()
    local cases = {
      { { url = "ftp://127.0.0.1/file" }, "CallFromJson: only http and https URLs are allowed" },
      { { url = "file:///etc/passwd" }, "CallFromJson: only http and https URLs are allowed" },
      { { url = peer:url("/a"), headers = { ["X-A"] = "1\r\nX-Injected: 1" } }, "CallFromJson: a header name or value holds a forbidden character" },
      { { url = peer:url("/a"), headers = { ["X-A\n"] = "1" } }, "CallFromJson: a header name or value holds a forbidden character" },
      { { url = peer:url("/a\r\nX: 1") }, "CallFromJson: the URL holds a blank or a control character" },
      { { url = peer:url("/a"), method = "TRACE" }, "CallFromJson: unsupported method 'TRACE'" },
      { { url = peer:url("/a"), method = "GET", body = "x" }, "CallFromJson: a GET request carries no body" },
      { { url = peer:url("/a"), timeout = -1 }, 'CallFromJson: "timeout" must be a number of seconds from 0 to 86400' },
      { { method = "GET" }, 'CallFromJson: "url" must be a text' },
    }
    for _, case in ipairs(cases) do
      assert.are.same({ result = "CLIENT_ERROR", reason = case[2] }, web:Call(cjson.encode(case[1])), case[2])
    end
    assert.are.same({ result = "CLIENT_ERROR", reason = "CallFromJson: the request must be a JSON object" }, web:Call("[1]"))
    assert.are.equal(before, peer:count())
  end)

  it("give CLIENT_ERROR for a refused connection and a body over the limit", function()
    local refused = web:Get(cjson.encode({ url = "http://127.0.0.1:1/none" }))
    assert.are.equal("CLIENT_ERROR", refused.result)
    assert.matches("127.0.0.1", refused.reason)
    assert.are.same({ result = "CLIENT_ERROR", reason = "CPPurl: the response body exceeds 16777216 bytes" },
      web:Get(cjson.encode({ url = peer:url("/bytes/16777217"), timeout = 60 }))) -- 16 MB read slowly on a loaded machine
  end)

  it("raise Lua errors for arguments and texts that are no JSON", function()
    local cases = {
      { function() local r = web:Get() return r end, "bad argument #1 to 'Get' (string expected, got no value)" },
      { function() local r = web:Call({}) return r end, "bad argument #1 to 'Call' (string expected, got table)" },
      { function() local r = web:Get('{"url": ') return r end, "JSON parse error at offset 8" },
      { function() local r = web:Get("[1]") return r end, "JSONObject: cannot name a member of a value of type array" },
      { function() local r = web.Get(nil, "{}") return r end, "Webfetch expected, got nil" },
      { function() local r = webfetch.Webfetch("http") return r end, "bad argument #2 to 'Webfetch' (string expected, got no value)" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.is_truthy(message:find(case[2], 1, true), message)
    end
  end)
end)
