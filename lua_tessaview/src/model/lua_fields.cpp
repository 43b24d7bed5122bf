/*
 * Stores one named value in a Lua table, with an overload for each value type. The overloads share
 * one sequence: push the key, push the value, then let lua_settable store the pair and pop both,
 * which returns the stack to its former height.
 */
#include "lua_fields.h"

namespace NTessaview {

void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        const std::string& fieldValue) {
  lua_pushstring(L, fieldName.c_str());
  lua_pushstring(L, fieldValue.c_str());
  lua_settable(L, tableIdx);
}

void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        bool fieldValue) {
  lua_pushstring(L, fieldName.c_str());
  lua_pushboolean(L, fieldValue ? 1 : 0);
  lua_settable(L, tableIdx);
}

void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        int fieldValue) {
  lua_pushstring(L, fieldName.c_str());
  lua_pushinteger(L, fieldValue);
  lua_settable(L, tableIdx);
}

void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        double fieldValue) {
  lua_pushstring(L, fieldName.c_str());
  lua_pushnumber(L, fieldValue);
  lua_settable(L, tableIdx);
}

void AddFieldToLuaTable(lua_State* L, int tableIdx, const std::string& fieldName,
                        const char* fieldValue) {
  lua_pushstring(L, fieldName.c_str());
  // lua_pushstring turns a null pointer into nil, so in a plain table a null value leaves the
  // field absent instead of empty.
  lua_pushstring(L, fieldValue);
  lua_settable(L, tableIdx);
}

}  // namespace NTessaview
