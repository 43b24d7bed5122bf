-- Shared cases of the bindings' JSON methods (a JSON text in, the reply as a
-- table, {result = "CLIENT_ERROR", reason} when the call fails), for specs
-- whose binding is made of them. `context()` gives the peer and the object
-- once setup has run; `methods` lists the JSON methods, `origin` the object's.
-- `busted` holds the spec's describe, it and assert (they live in the spec's
-- environment, not in a module's).
local cjson = require "cjson"

return function(busted, context, methods, origin)
  local describe, it, assert = busted.describe, busted.it, busted.assert
  describe("JSON methods", function()
    it("send the request as the command of their name and give the reply as a table", function()
      local peer, object = context()
      for i, name in ipairs(methods) do
        local request = { method = name, n = i, list = { 1, 2.5, "three" }, nested = { flag = true } }
        local reply = { result = "OK", answer = { name = name, rows = { { id = i } } } }
        peer:reply(name, reply)
        assert.are.same(reply, object[name](object, cjson.encode(request)), name)
        local seen = peer:last(name)
        assert.are.equal(origin, seen.origin, name)
        assert.are.equal(name, seen.command, name)
        for member, value in pairs(request) do assert.are.same(value, seen.arguments[member], name) end
        peer:default(name)
      end
    end)

    it("pass an error reply through and give CLIENT_ERROR when the call fails", function()
      local peer, object = context()
      local name = methods[#methods]
      peer:error(name, "NOT_FOUND", "no such thing")
      assert.are.same({ result = "NOT_FOUND", reason = "no such thing" }, object[name](object, "{}"))
      local cases = {
        { "garbage", name .. ": the reply is no JSON: " },
        { "reply", name .. ": the reply is no JSON object", "[1, 2]" },
        { "silence", name .. ": no reply from the service" },
      }
      for _, case in ipairs(cases) do
        local verb, reason, text = case[1], case[2], case[3]
        if verb == "reply" then peer:reply(name, text) else peer[verb](peer, name) end
        local reply = object[name](object, "{}")
        assert.are.equal("CLIENT_ERROR", reply.result, verb)
        assert.are.equal(reason, reply.reason:sub(1, #reason), verb)
      end
      peer:default(name)
    end)

    it("raise for a request that is not JSON or not a text, asking nobody", function()
      local peer, object = context()
      local name = methods[1]
      local _, before = peer:last(name)
      local cases = {
        { function() local r = object[name](object, '{"vcc": ') return r end, "JSON parse error at offset 8" },
        { function() local r = object[name](object, {}) return r end, "string expected, got table" },
        { function() local r = object[name](nil, "{}") return r end, "expected, got nil" },
      }
      for _, case in ipairs(cases) do
        local ok, message = pcall(case[1])
        assert.is_false(ok)
        assert.is_truthy(message:find(case[2], 1, true), message)
      end
      assert.are.equal(before, select(2, peer:last(name)))
    end)
  end)
end
