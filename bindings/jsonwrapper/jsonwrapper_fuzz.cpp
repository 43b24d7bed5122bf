// Two JSON texts (split at the first newline): their Diff must be UPDATED at
// the top exactly when they differ, and a Lua walk over the views of the
// difference must reach every value with a known state text (save below a
// member that hides a method by its name).
#include "JsonWrapper.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char kWalk[] = R"(
local view = ...
local states = { none = true, added = true, deleted = true, updated = true }
local function walk(v, depth)
  -- A member named like a method hides it; such a view is not walked further.
  if type(v.DiffState) ~= "function" or type(v.childs) ~= "function" then return end
  assert(states[v:DiffState()])
  if depth > 64 then return end
  for key, value, state in v:childs() do
    assert(key ~= nil and states[state], "bad step")
    if type(value) == "userdata" then walk(value, depth + 1) end
  end
end
walk(view, 0)
)";

JSONObject ParseOrNull(const std::string& text) {
  try {
    return JSONObject::StaticParse(text);
  } catch (const JSONObject::ParseError&) {
    return JSONObject();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const JSONObject base = ParseOrNull(input.substr(0, split));
  const JSONObject other = ParseOrNull(split == std::string::npos ? "" : input.substr(split + 1));
  const JSONObject diff = base.Diff(other);
  if ((diff.GetDiffState() == JSONObject::JSDS_UPDATED) != (base != other)) std::abort();
  if (diff.GetType() != JSONObject::JST_OBJ && diff.GetType() != JSONObject::JST_ARRAY) return 0;

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  LuaGate::InitializeBridge(L, "fuzzview", nullptr);
  JsonWrapper::Register(L);
  if (luaL_loadbuffer(L, kWalk, sizeof kWalk - 1, "=walk") != 0) std::abort();
  PushJsonObject(L, diff);
  if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
  lua_close(L);
  return 0;
}
