// Moving values between Lua and the link without ever raising a Lua error
// while a C++ object of the calling method is alive: every fault comes back
// as a C++ exception, which the bridge turns into the Lua error once the
// method's frame is gone.
#pragma once

#include "JSONObject.h"

#include <lua.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace IRLink {

// A Lua error met while converting a value (a table that contains itself,
// nesting too deep, a failing metamethod, a full Lua stack). It is raised to
// Lua as it is, never answered as a command's failure.
class LuaFault : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Argument `narg` as a text: a string or a number (converted), all its bytes;
// Lua's argument error otherwise.
std::string CheckText(lua_State* L, int narg);

// Argument `narg` as a number truncated toward zero; Lua's argument error
// when it is no number, or "number out of range" when it is not finite or
// does not fit 32 bits.
int CheckInt32(lua_State* L, int narg);
// A time-out argument: the number it holds (or the text that converts to
// one), truncated and checked as above; -1 when it holds no number.
int OptTimeout(lua_State* L, int narg);

// Any Lua value at `narg` (absent reads as nil) as JSON, by LuaTable2JSON.
// Throws LuaFault.
JSONObject ReadValue(lua_State* L, int narg);

// Pushes the value with JSON2LuaTable; returns 1. Throws LuaFault.
int PushValue(lua_State* L, const JSONObject& value);

// What a method hands to Lua: a value made here, or a router's reply kept as
// the text it came in, so that Lua decodes it straight from the text.
struct CLinkResult {
  CLinkResult() = default;
  CLinkResult(JSONObject made) : value(std::move(made)) {}

  JSONObject value;
  bool isText = false;
  std::string text;
};

// Pushes the result; returns 1. A reply text gives the value JSON2LuaTable
// would give of its parse, and a text that is not JSON the INTERNAL_ERROR
// table with the parser's message, as a reply whose parse threw. Throws
// LuaFault.
int PushResult(lua_State* L, const CLinkResult& result);

}  // namespace IRLink
