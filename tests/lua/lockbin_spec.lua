-- The lockbin module seen from Lua, end to end against the key-store peer.
local KeyStore = require "keystore_peer"
local lockbin = require "lockbin"

local keys, store

setup(function()
  keys = KeyStore.makeKeys()
  store = KeyStore.start(keys)
end)

teardown(function()
  store:stop()
  KeyStore.removeKeys(keys)
end)

local function client(privateKey, nodeId)
  local c = lockbin.KSCore(privateKey or keys["node.pem"], keys["keystore_pub.pem"], nodeId or "node-1")
  c:SetServer("127.0.0.1", store.port)
  return c
end

-- nil and exactly the message.
local function fails(message, result, err)
  assert.is_nil(result)
  assert.are.equal(message, err)
end

local function copy(from, to)
  assert(os.execute(("cp %s %s"):format(from, to)) == 0)
  return to
end

describe("lockbin round trips", function()
  it("ciphers and deciphers empty, zero-byte and 1 MiB contents", function()
    local c = client()
    local big = ("0123456789abcdef\0"):rep(61681):sub(1, 1024 * 1024)
    for _, content in ipairs({ "", "\0", "a\0b\0\0c", big }) do
      local ciphered = assert(c:Cipher("sales", content))
      assert.are.equal("@", ciphered:sub(1, 1))
      assert.are.equal(content, c:Decipher("sales", ciphered))
    end
    local request = store:last("cipher_content")
    assert.are.equal("sales", request.campaign)
    for _, field in ipairs({ "cipheredContent", "ek", "iv" }) do assert.is_string(request[field]) end
  end)

  it("asks the key store once per campaign and key version", function()
    local c = client()
    local before = store:keyRequests()
    local first = store:make("one", { campaign = "support" })
    assert.are.equal("one", c:Decipher("support", first))
    assert.are.equal("one again", c:Decipher("support", store:make("one again", { campaign = "support" })))
    assert.are.equal(before + 1, store:keyRequests())

    store:version("support", 2)
    assert.are.equal("two", c:Decipher("support", assert(c:Cipher("support", "two"))))
    assert.are.equal("one", c:Decipher("support", first))
    assert.are.equal(before + 2, store:keyRequests())

    local request = store:last("get_campaign_key")
    assert.is_string(request.signature)
    local signed = require("cjson").decode(request.request)
    assert.are.same({ nodeId = "node-1", campaign = "support", version = 2 }, signed)
  end)

  it("passes plain contents through unchanged, before SetServer too", function()
    local unset = lockbin.KSCore(keys["node.pem"], keys["keystore_pub.pem"], "node-1")
    for _, plain in ipairs({ "", "hello", "a\0b", "@", "@not json", "@{", "x@{}" }) do
      assert.are.equal(plain, unset:Decipher("sales", plain))
      assert.are.equal(plain, client():Decipher("sales", plain))
    end
  end)

  it("sends the host name as node id when none is given", function()
    local c = lockbin.KSCore(keys["node.pem"], "", "")
    c:SetServer("127.0.0.1", store.port)
    assert.are.equal("mine", c:Decipher("hostcampaign", store:make("mine", { campaign = "hostcampaign" })))
    local f = assert(io.open("/proc/sys/kernel/hostname"))
    local hostname = f:read("*l")
    f:close()
    assert.are.equal(hostname, require("cjson").decode(store:last("get_campaign_key").request).nodeId)
  end)
end)

describe("lockbin failures", function()
  it("refuses key files it cannot use when constructed", function()
    local missing = keys["missing.pem"]
    local cases = {
      { { missing, keys["keystore_pub.pem"], "n" }, "can not open privateKey in path " .. missing },
      { { keys["node.pem"], missing, "n" }, "can not open publicKey in path " .. missing },
      { { keys["locked.pem"], "", "n" }, "invalid PEM file in path " .. keys["locked.pem"] },
      { { keys["node_pub.pem"], "", "n" }, "invalid PEM file in path " .. keys["node_pub.pem"] },
      { { keys["node.pem"], keys["node.pem"], "n" }, "invalid PEM file in path " .. keys["node.pem"] },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(lockbin.KSCore, unpack(case[1]))
      assert.is_false(ok)
      assert.are.equal(case[2], err)
    end
  end)

  it("needs the key store's address and public key", function()
    local content = store:make("x")
    local unset = lockbin.KSCore(keys["node.pem"], keys["keystore_pub.pem"], "n")
    fails("KeyStoreClient::Cipher: you must call SetServer before try to cipher", unset:Cipher("sales", "x"))
    fails("you must call SetServer before try to decipher", unset:Decipher("sales", content))
    local noPublicKey = lockbin.KSCore(keys["node.pem"], "", "n")
    noPublicKey:SetServer("127.0.0.1", store.port)
    fails("KeyStoreClient::Cipher: you need the keystore public key to send a message to cipher",
      noPublicKey:Cipher("sales", "x"))
    fails("des3 is not supported", client():Decipher("sales", store:make("x", { algorithm = "des3" })))
  end)

  it("names what a ciphered content holds in place of a known algorithm", function()
    local c = client()
    local cases = {
      { "@123", "a ciphered content that is not a JSON object is not supported" },
      { '@"aes256"', "a ciphered content that is not a JSON object is not supported" },
      { "@{}", 'a ciphered content without "algorithm" is not supported' },
      { '@{"algorithm": 5}', "5 is not supported" },
    }
    for _, case in ipairs(cases) do fails(case[2], c:Decipher("sales", case[1])) end
  end)

  it("reports key-store faults with nil and a message and caches nothing", function()
    local c = client()
    local content = store:make("kept", { campaign = "faults" })
    local cases = {
      { "forbidden", "checkHeader: Access Forbidden. Server response: access denied" },
      { "error", "checkHeader: Error code is: HTTP/1.1 500 Internal Server Error\r\n. Server response: internal failure" },
      { "notjson", "KeyStoreClient::Decipher: Error processing server response: " },
      { "wrongkey", "can not decipher content" },
      { "shortkey", "invalid key size" },
      { "badiv", "invalid IV size" },
      { "badek", "can not open encrypted data" },
    }
    for _, case in ipairs(cases) do
      store:fault(case[1])
      local result, err = c:Decipher("faults", content)
      assert.is_nil(result)
      assert.are.equal(case[2], err:sub(1, #case[2]))
    end
    store:fault("none")
    local before = store:keyRequests()
    assert.are.equal("kept", c:Decipher("faults", content))
    assert.are.equal("kept", c:Decipher("faults", content))
    assert.are.equal(before + 1, store:keyRequests())
  end)

  it("keeps the server response in the message of an unreadable key reply", function()
    store:fault("notjson")
    local _, err = client():Decipher("sales", store:make("x"))
    store:fault("none")
    assert.matches("\nResponse was = <html>not json</html>", err, 1, true)
  end)

  it("is refused a key for a node whose signature does not check", function()
    fails("checkHeader: Access Forbidden. Server response: signature check failed",
      client(keys["other.pem"]):Decipher("sales", store:make("x")))
  end)

  it("reports a key store that cannot be reached", function()
    local c = client()
    c:SetServer("127.0.0.1", 1)
    local result, err = c:Decipher("unreachable", store:make("x", { campaign = "unreachable" }))
    assert.is_nil(result)
    assert.matches("connect", err)
  end)

  it("reports content faults without the deciphered bytes", function()
    local c = client()
    local misfit = "KeyStoreClient::Decipher: paddingInfo does not fit the content"
    local cases = {
      { { tamper = true }, "can not decipher content" },
      { { ivSize = 8 }, "invalid IV size" },
      { { paddingInfo = '{"leftPadding": 40, "rightPadding": 0}', left = 0, right = 0 }, misfit },
      { { paddingInfo = '{"leftPadding": 0, "rightPadding": -1}', left = 0, right = 0 }, misfit },
      { { paddingInfo = '{"leftPadding": "secret"}' },
        "KeyStoreClient::Decipher: Error processing paddingInfo: leftPadding and rightPadding must be integers" },
    }
    for _, case in ipairs(cases) do
      fails(case[2], c:Decipher("sales", store:make("secret", case[1])))
    end
    local result, err = c:Decipher("sales", store:make("secret", { paddingInfo = "secret, not JSON" }))
    assert.is_nil(result)
    assert.are.equal(1, err:find("KeyStoreClient::Decipher: Error processing paddingInfo: JSON parse error", 1, true))
    assert.is_nil(err:find("secret"))
  end)

  it("refuses a cipher reply without an encrypted text", function()
    local c = client()
    store:fault("noencrypted")
    fails("KeyStoreClient::Cipher: the server response holds no encrypted text", c:Cipher("sales", "x"))
    store:fault("notjson")
    local result, err = c:Cipher("sales", "x")
    store:fault("none")
    assert.is_nil(result)
    assert.matches("^JSON parse error", err)
  end)

  it("reads the key files anew at every use", function()
    local node = copy(keys["node.pem"], keys["node-copy.pem"])
    local public = copy(keys["keystore_pub.pem"], keys["keystore-copy.pem"])
    local c = lockbin.KSCore(node, public, "node-1")
    c:SetServer("127.0.0.1", store.port)
    os.remove(node)
    os.remove(public)
    fails("can not open privateKey in path " .. node, c:Decipher("removed", store:make("x", { campaign = "removed" })))
    fails("can not open publicKey in path " .. public, c:Cipher("sales", "x"))

    -- X25519 keys can be read but can neither sign nor seal.
    local x25519 = lockbin.KSCore(keys["x25519.pem"], keys["x25519_pub.pem"], "n")
    x25519:SetServer("127.0.0.1", store.port)
    fails("can not sign file", x25519:Decipher("sales", store:make("x")))
    fails("can not init seal", x25519:Cipher("sales", "x"))
  end)

  it("turns wrong arguments into argument errors", function()
    local c = client()
    local cases = {
      { function() c:Decipher("sales") end, "bad argument #2 to 'Decipher' (string expected, got no value)" },
      { function() c:Cipher({}, "x") end, "bad argument #1 to 'Cipher' (string expected, got table)" },
      { function() c:SetServer("127.0.0.1", "port") end, "bad argument #2 to 'SetServer' (number expected, got string)" },
      -- low 16 bits of what has none: never port 0
      { function() c:SetServer("127.0.0.1", math.huge) end,
        "bad argument #2 to 'SetServer' (number from -9223372036854775808 to 9223372036854775807 expected, got inf)" },
      { function() c.Decipher({}, "sales", "x") end, "KSCore expected, got table" },
      { function() lockbin.KSCore(keys["node.pem"]) end, "string expected, got no value" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(case[1])
      assert.is_false(ok)
      assert.matches(case[2], err, 1, true)
    end
  end)
end)
