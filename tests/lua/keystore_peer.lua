-- Test keys made with openssl genpkey, and the key-store peer
-- (keystore_peer.py) driven over its command lines.
local cjson = require "cjson"
local LinePeer = require "line_peer"

local KeyStore = {}
KeyStore.__index = KeyStore

local function run(command)
  assert(os.execute(command .. " 2>/dev/null") == 0, "failed: " .. command)
end

-- A directory of PEM files: node and keystore RSA pairs (<name>.pem and
-- <name>_pub.pem), other.pem (an RSA key the key store does not know),
-- locked.pem (encrypted with a pass phrase) and x25519 pairs (keys that can
-- neither sign nor seal).
function KeyStore.makeKeys()
  local dir = os.tmpname()
  os.remove(dir)
  run("mkdir " .. dir)
  local function pair(name, algorithm)
    run(("openssl genpkey -algorithm %s -out %s/%s.pem"):format(algorithm, dir, name))
    run(("openssl pkey -in %s/%s.pem -pubout -out %s/%s_pub.pem"):format(dir, name, dir, name))
  end
  pair("node", "RSA")
  pair("keystore", "RSA")
  pair("other", "RSA")
  pair("x25519", "X25519")
  run(("openssl genpkey -algorithm RSA -aes256 -pass pass:secret -out %s/locked.pem"):format(dir))
  return setmetatable({ dir = dir }, { __index = function(self, name) return self.dir .. "/" .. name end })
end

function KeyStore.removeKeys(keys) run("rm -rf " .. keys.dir) end

function KeyStore.start(keys)
  local exe = assert(os.getenv("KEYSTORE_PEER"), "KEYSTORE_PEER is not set: run the specs through ctest")
  local peer = LinePeer.start(("%s %s %s"):format(exe, keys["keystore.pem"], keys["node_pub.pem"]))
  return setmetatable({ peer = peer, port = peer.port }, KeyStore)
end

function KeyStore:stop() self.peer:stop() end

local function ok(answer) assert(answer == "ok", answer) end

function KeyStore:count(path) return tonumber(self.peer:command("count " .. path)) end
function KeyStore:keyRequests() return self:count("get_campaign_key") end
function KeyStore:last(path) return cjson.decode(self.peer:command("last " .. path)) end
function KeyStore:fault(name) ok(self.peer:command("fault " .. name)) end
function KeyStore:version(campaign, version) ok(self.peer:command(("version %s %d"):format(campaign, version))) end

-- An "@" content of the plain text (see keystore_peer.py for the options).
function KeyStore:make(plain, options)
  local spec = {}
  for k, v in pairs(options or {}) do spec[k] = v end
  spec.content = (plain or ""):gsub(".", function(c) return ("%02x"):format(c:byte()) end)
  return self.peer:command("make " .. cjson.encode(spec))
end

return KeyStore
