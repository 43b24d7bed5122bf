// Adds one field to the Lua table at an absolute stack index; the stack is left
// as it was.
#pragma once

#include <string>

#include <lua.hpp>

namespace NTessaview {

// `tableIdx` must be absolute (lua_gettop right after creating the table):
// two values are pushed before the table is addressed. Texts end at their
// first zero byte.
void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        const std::string& fieldValue);
void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        bool fieldValue);
void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        int fieldValue);
void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        double fieldValue);
// Without it a string literal would pick the bool overload.
void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        const char* fieldValue);

}  // namespace NTessaview
