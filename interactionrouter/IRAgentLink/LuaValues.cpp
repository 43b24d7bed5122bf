#include "LuaValues.h"

#include "IRProtocol.h"
#include "LuaJSON.h"
#include "Network.h"
#include "lgTypeChecks.h"

#include <optional>

namespace IRLink {

namespace {

// Runs `convert` as a protected Lua call with the light userdata `target`
// and the value at `index` (nil when `index` is past the top) as its
// arguments; its frames hold no C++ object, so a Lua error there skips
// nothing. Leaves `results` values on success.
void RunProtected(lua_State* L, lua_CFunction convert, void* target, int index, int results) {
  const bool present = index <= lua_gettop(L);
  LuaGate::checkstack(L, 3, "routeseat value conversion");
  lua_pushcfunction(L, convert);
  lua_pushlightuserdata(L, target);
  if (present)
    lua_pushvalue(L, index);
  else
    lua_pushnil(L);
  if (lua_pcall(L, 2, results, 0) == 0) return;
  const char* text = lua_tostring(L, -1);
  std::string message = text ? text : "(error object is not a string)";
  lua_pop(L, 1);
  throw LuaFault(message);
}

int ReadProtected(lua_State* L) {
  *static_cast<JSONObject*>(lua_touserdata(L, 1)) = LuaTable2JSON(L, 2);
  return 0;
}

int PushProtected(lua_State* L) {
  JSON2LuaTable(L, *static_cast<const JSONObject*>(lua_touserdata(L, 1)));
  return 1;
}

struct TextDecode {
  const std::string* text;
  bool decoded;
};

// Leaves the value, or the parser's message when the text is not JSON.
int DecodeProtected(lua_State* L) {
  TextDecode& decode = *static_cast<TextDecode*>(lua_touserdata(L, 1));
  decode.decoded = JSONText2LuaTable(L, decode.text->c_str(), decode.text->size());
  return 1;
}

int ToInt32(lua_State* L, int narg, lua_Number number) {
  const std::optional<int> whole = LuaGate::tointeger<int>(number);
  if (!whole) LuaGate::argerror(L, narg, "number out of range");
  return *whole;
}

}  // namespace

std::string CheckText(lua_State* L, int narg) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, narg, &length);
  return std::string(text, length);
}

int CheckInt32(lua_State* L, int narg) { return ToInt32(L, narg, LuaGate::checknumber(L, narg)); }

int OptTimeout(lua_State* L, int narg) {
  return lua_isnumber(L, narg) ? ToInt32(L, narg, lua_tonumber(L, narg)) : NNetwork::NoTimeout;
}

JSONObject ReadValue(lua_State* L, int narg) {
  JSONObject value;
  RunProtected(L, ReadProtected, &value, narg, 0);
  return value;
}

int PushValue(lua_State* L, const JSONObject& value) {
  RunProtected(L, PushProtected, const_cast<JSONObject*>(&value), lua_gettop(L) + 1, 1);
  return 1;
}

int PushResult(lua_State* L, const CLinkResult& result) {
  if (!result.isText) return PushValue(L, result.value);
  TextDecode decode{&result.text, false};
  RunProtected(L, DecodeProtected, &decode, lua_gettop(L) + 1, 1);
  if (decode.decoded) return 1;
  const std::string message = lua_tostring(L, -1);
  lua_pop(L, 1);
  return PushValue(L, IRProtocol::MakeInternalError(message));
}

}  // namespace IRLink
