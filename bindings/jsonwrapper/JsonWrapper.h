// "JsonWrapper": the read-only Lua view of one JSON value and the diff states
// on it, through which the configuration-control modules hand configurations
// and their differences to Lua. Each module compiles its own copy; with
// JSONWRAPPER_NUMERIC_KEYS set to 1 an array view is indexed by position.
#pragma once

#include "JSONObject.h"
#include "luagate.h"

class JsonWrapper : public LuaGate::RawObjectWithProperties<JsonWrapper> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit JsonWrapper(lua_State*) {}
  virtual ~JsonWrapper() = default;

  // Registers the class (not creatable from Lua) into the module table on top
  // of the stack, with the view's own "__index".
  static void Register(lua_State* L);

  void SetJson(const JSONObject& json) { m_json = json; }
  const JSONObject& Json() const { return m_json; }

  int DiffState(lua_State* L);
  int childs(lua_State* L);

  // State of one walk, built in place in a full userdata.
  struct ObjectIterator {
    JSONObject::const_iterator current;
    JSONObject::const_iterator end;
    int ref_iteratee;
    lua_State* state;
  };
  struct ArrayIterator {
    size_t current;
    JSONObject json;
    int ref_iteratee;
    lua_State* state;
  };

private:
  JSONObject m_json;
};

// Pushes a JSON value as Lua sees it: null as nil, an object or array as a new
// view holding a copy, a string with all its bytes, numbers and booleans.
// Throws (under the bridge's guard) when the class is not registered.
void PushJsonObject(lua_State* L, const JSONObject& value);

const char* DiffStateText(JSONObject::JSONDiffState state);
