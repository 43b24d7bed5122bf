// Helpers the chat module's functions and classes share: typed reads of Lua
// table fields, the login keys never copied as free values, the session
// roles, and the module's own JSON <-> Lua conversions (which differ from the
// shared ones on purpose: arrays are never built from Lua, numbers go out as
// reals).
//
// Everything here reports failure by throwing (LuaGate::Type_error or
// std::runtime_error) so that callers raise Lua errors only after their C++
// objects are gone. Table reads are raw: a metamethod that raised a Lua error
// would longjmp over live C++ objects.
#pragma once

#include <lua.hpp>

#include <JSONObject.h>
#include <bytestrwrap.h>

#include <string>

namespace Parlona {

// The roles that "Session" Add and "User" ChangeRole accept, null-ended.
extern const char* const g_session_roles[];

// Pushes field `field` of the table at `table` and returns 1 when its Lua type
// is `type`; otherwise pops it and throws "'%s' must be a '%s' and not a '%s'"
// with the calling Lua code's position in front.
int check_field(lua_State* L, int table, const char* field, int type);

// A name that identifies something (a user id, user name, VCC, session id,
// indication type, property name): the whole Lua string, which the chat
// client takes as a C text. One holding a NUL byte would be cut there and
// name what its start names, so it is refused. CheckName reads argument `narg` as
// LuaGate::checkstring does and throws the argument error "contains a NUL
// byte"; CheckNameField checks the string on top of the stack, field `field`
// of a table, and throws "'%s' contains a NUL byte" with the calling Lua
// code's position in front.
const char* CheckName(lua_State* L, int narg);
void CheckNameField(lua_State* L, const char* field);

// Whether `key` is one of the five login keys that are never copied as free
// values. The whole key counts: "vcc\0x" is another key and is copied.
bool IsExcludedKey(const std::string& key);

// Pushes one Lua value for the JSON value (nil for null).
void JSON2LuaTable(lua_State* L, const JSONObject& value);

// A JSON object of the string-keyed boolean, number and string entries of the
// table at `index`; everything else is skipped.
JSONObject LuaTableToJson(lua_State* L, int index);

// Parses a chat client exception's text and pushes it as the error table.
void PushErrorTable(lua_State* L, const char* exceptionText);

// Parses a JSON text that the chat client returned and pushes it converted.
void PushJsonText(lua_State* L, const std::string& text);

// "%s@%s" of a user name and a VCC name.
ByteStr::CBString MakeUserId(const char* userName, const char* vcc);

// The iterator that the proxies' "__call" hands to a generic for: next(t, k),
// or a single nil at the end.
int luaB_next(lua_State* L);

// Pushes the raw field `name` of the table at `table` (absolute index).
void RawField(lua_State* L, int table, const char* name);

}  // namespace Parlona
