// How Lua values become Cassandra keys, names and values, and how numbers
// from Lua become integers. Only the Lua type decides: a number is a LongType
// integer (eight bytes, most significant first), a string its exact bytes,
// even when it reads as a number.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>

namespace Colmora {

// The value at `position` converted: a number truncated toward zero and
// encoded with serializeLong; otherwise the bridge's string check (a
// LuaGate::Type_error for anything else) and the string's bytes.
std::string CastLuaType(lua_State* L, int position);

// The exact bytes of the string or number (as its text) at `position`.
std::string BytesAt(lua_State* L, int position);

// A Lua number truncated toward zero. NaN, infinities and numbers outside the
// signed 64-bit range throw ColmoraException, instead of an undefined cast.
int64_t ToInt64(lua_Number value);

// A Lua number truncated toward zero for a 32-bit field: NaN, infinities and
// numbers outside the 32-bit range throw ColmoraException.
int32_t ToInt32(lua_Number value);

// A Lua number truncated toward zero and clamped to the 32-bit range (counts);
// NaN throws ColmoraException.
int32_t ToClampedInt32(lua_Number value);

// The integer of the first eight bytes, most significant first; shorter input
// is read as a sign-extended integer of its width (empty gives 0), as
// libcassandra::deserializeLong reads it.
int64_t stringToInt64(const std::string& bytes);

}  // namespace Colmora
