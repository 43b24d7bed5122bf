/*
 * Shows JSON values to Lua: scalars become plain Lua values, while objects and arrays become views
 * whose members are pushed through PushJsonObject in turn, so nested views are made only when
 * reached. Register must run before the first view is pushed. Indexing a view tries its JSON
 * members first and then the bridge's own "__index", which finds the methods. A walk started by
 * childs() is a userdata of its own that holds its position and a registry reference to its view,
 * both released by its "__gc".
 */
#include "JsonWrapper.h"

#include <new>

#ifndef JSONWRAPPER_NUMERIC_KEYS
#error "JSONWRAPPER_NUMERIC_KEYS must be 0 or 1"
#endif

namespace {

// Registry keys of the walk metatables. Both modules use the same texts, so
// that both in one Lua state share the two metatables.
const char kObjectWalkKey[] = "{6F1C2A9E-3B57-4D8A-9E21-7C4B5A0D3F18}";
const char kArrayWalkKey[] = "{A4D27E90-58C1-4F36-B0E2-19D3C7F6854B}";

typedef JsonWrapper::ObjectIterator ObjectIterator;
typedef JsonWrapper::ArrayIterator ArrayIterator;

int CollectObjectWalk(lua_State* L) {
  auto* walk = static_cast<ObjectIterator*>(lua_touserdata(L, 1));
  // The reference kept the view alive for the walk; until it is dropped here, the view cannot be
  // collected, even if the loop was left early.
  luaL_unref(L, LUA_REGISTRYINDEX, walk->ref_iteratee);
  walk->ref_iteratee = -2;
  walk->~ObjectIterator();
  return 0;
}

int CollectArrayWalk(lua_State* L) {
  auto* walk = static_cast<ArrayIterator*>(lua_touserdata(L, 1));
  luaL_unref(L, LUA_REGISTRYINDEX, walk->ref_iteratee);
  walk->ref_iteratee = -2;
  // Lua frees the userdata's memory but knows nothing of the C++ members in it, so the destructor,
  // which releases the walk's JSONObject, is called by hand.
  walk->~ArrayIterator();
  return 0;
}

// A full userdata holding a Walk built from the arguments, with the walk
// kind's metatable; left on top of the stack.
template <class Walk, class... Args>
Walk* ConstructIterator(lua_State* L, const char* key, lua_CFunction collect, Args&&... args) {
  void* memory = lua_newuserdata(L, sizeof(Walk));
  Walk* walk = new (memory) Walk{std::forward<Args>(args)...};
  // True only for the first walk of this kind in the Lua state; later ones find the metatable
  // under the key with its "__gc" already set.
  if (luaL_newmetatable(L, key)) {
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  return walk;
}

// The walk at argument 1, which must carry the walk kind's own metatable.
template <class Walk>
Walk* CheckWalk(lua_State* L, const char* key) {
  // lua_getmetatable pushes nothing when there is no metatable, so the two pops below match
  // exactly the two pushes. A userdata of another kind fails the comparison before its memory is
  // read as a Walk.
  if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
    luaL_getmetatable(L, key);
    const bool matches = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (matches) return static_cast<Walk*>(lua_touserdata(L, 1));
  }
  LuaGate::typerror(L, 1, "userdata");
}

int StepObject(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    ObjectIterator* walk = CheckWalk<ObjectIterator>(L, kObjectWalkKey);
    // The generic for passes the walk and the previous key; the key is not used, since the
    // position lives in the walk.
    lua_settop(L, 2);
    if (walk->current == walk->end) {
      lua_pushnil(L);
      return 1;
    }
    const JSONObject::Member& member = *walk->current;
    ++walk->current;
    lua_pushlstring(L, member.first.data(), member.first.size());
    // A null member gives a nil value here, yet the loop goes on, because a generic for ends only
    // when the first result is nil.
    PushJsonObject(L, *member.second);
    lua_pushstring(L, DiffStateText(member.second->GetDiffState()));
    return 3;
  });
}

int StepArray(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    ArrayIterator* walk = CheckWalk<ArrayIterator>(L, kArrayWalkKey);
    lua_settop(L, 2);
    if (walk->current >= walk->json.Size()) {
      lua_pushnil(L);
      return 1;
    }
    const JSONObject& element = walk->json[static_cast<int>(walk->current)];
    // Raised before it is pushed, so Lua counts from 1: an array of two elements gives 1, then 2,
    // then nil.
    ++walk->current;
    lua_pushnumber(L, static_cast<lua_Number>(walk->current));
    PushJsonObject(L, element);
    lua_pushstring(L, DiffStateText(element.GetDiffState()));
    return 3;
  });
}

// What the view's own lookup found: a pushed value, or nothing, in which case
// the key goes to the bridge's generic lookup.
enum Lookup { kFound, kGeneric };

Lookup LookUp(lua_State* L) {
  JsonWrapper* view = JsonWrapper::check(L, 1);
  const JSONObject& json = view->Json();
#if JSONWRAPPER_NUMERIC_KEYS
  if (lua_type(L, 2) == LUA_TNUMBER) {
    if (json.GetType() != JSONObject::JST_ARRAY)
      LuaGate::argerror(L, 2, "Arrays must be indexed with integers only");
    // Compared as a number first: a negative, NaN or huge key is out of range
    // without a conversion whose result would be undefined.
    const lua_Number key = lua_tonumber(L, 2);
    // With three elements, keys from 1 up to but not including 4 pass: 3.7 is cut to 3 and reads
    // element 2 of the C++ array, while 0.5 and 4 go to the generic lookup.
    if (key >= 1 && key < static_cast<lua_Number>(json.Size()) + 1) {
      PushJsonObject(L, json[static_cast<int>(static_cast<size_t>(key) - 1)]);
      return kFound;
    }
    return kGeneric;
  }
  if (json.GetType() != JSONObject::JST_OBJ) return kGeneric;
#endif
  size_t length = 0;
  const char* key = LuaGate::checklstring(L, 2, &length);
  if (json.GetType() != JSONObject::JST_OBJ) return kGeneric;
  const std::string name(key, length);
  // An existing member wins over the bridge's lookup, so one named "childs" hides that method. A
  // null member counts as found and gives nil instead of falling through.
  if (!json.Exists(name)) return kGeneric;
  PushJsonObject(L, json[name]);
  return kFound;
}

// Upvalue: the bridge's "__index".
int IndexView(lua_State* L) {
  lua_settop(L, 2);
  const int found = LuaGate::CallGuarded(L, [L] { return static_cast<int>(LookUp(L) == kFound); });
  if (found) return 1;
  // Drops whatever LookUp left, so that the insert below yields function, view, key, the order
  // lua_call expects. The call stands outside the guard, where this function holds no C++ object
  // that a Lua error could skip.
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 2, 1);
  return 1;
}

}  // namespace

const char JsonWrapper::className[] = "JsonWrapper";
const JsonWrapper::RegType JsonWrapper::methods[] = {
    {"DiffState", &JsonWrapper::DiffState}, {"childs", &JsonWrapper::childs}, {nullptr, nullptr}};
const JsonWrapper::RegType JsonWrapper::getters[] = {{nullptr, nullptr}};
const JsonWrapper::RegType JsonWrapper::setters[] = {{nullptr, nullptr}};

const char* DiffStateText(JSONObject::JSONDiffState state) {
  switch (state) {
    case JSONObject::JSDS_ADDED: return "added";
    case JSONObject::JSDS_DELETED: return "deleted";
    case JSONObject::JSDS_UPDATED: return "updated";
    case JSONObject::JSDS_NONE: break;
  }
  return "none";
}

void PushJsonObject(lua_State* L, const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_NULL: lua_pushnil(L); return;
    case JSONObject::JST_OBJ:
    case JSONObject::JST_ARRAY: JsonWrapper::Construct(L, true)->SetJson(value); return;
    case JSONObject::JST_STRING: {
      const std::string& text = value.GetText();
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case JSONObject::JST_BOOL: lua_pushboolean(L, value.toBool()); return;
    // Integers above INT64_MAX too: Lua numbers are doubles either way.
    case JSONObject::JST_INT:
    case JSONObject::JST_DOUBLE: lua_pushnumber(L, value.toDouble()); return;
  }
  // Reached only by a type outside the cases above; one value must still be pushed, as the callers
  // count on it in their results.
  lua_pushnil(L);
}

void JsonWrapper::Register(lua_State* L) {
  RawObjectWithProperties<JsonWrapper>::Register(L, false);
  lua_pushlightuserdata(L, const_cast<char*>(className));
  lua_rawget(L, LUA_REGISTRYINDEX);
  // The bridge's "__index" is read before it is replaced and becomes the upvalue of IndexView;
  // without it the view's methods could no longer be found.
  lua_getfield(L, -1, "__index");
  lua_pushcclosure(L, IndexView, 1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

int JsonWrapper::DiffState(lua_State* L) {
  // Only a real string selects a member, and a missing one gives nil. Any other argument is
  // ignored: DiffState(1) on an array gives the state of the array itself.
  if (lua_type(L, 2) == LUA_TSTRING) {
    size_t length = 0;
    const char* name = lua_tolstring(L, 2, &length);
    const std::string key(name, length);
    if (m_json.GetType() != JSONObject::JST_OBJ || !m_json.Exists(key)) {
      lua_pushnil(L);
    } else {
      lua_pushstring(L, DiffStateText(m_json[key].GetDiffState()));
    }
    return 1;
  }
  lua_pushstring(L, DiffStateText(m_json.GetDiffState()));
  return 1;
}

int JsonWrapper::childs(lua_State* L) {
  if (m_json.GetType() == JSONObject::JST_OBJ) {
    lua_pushcfunction(L, StepObject);
    lua_pushvalue(L, 1);
    // The iterators below come from this view's own m_json, so the walk must keep the view from
    // being collected.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    ConstructIterator<ObjectIterator>(L, kObjectWalkKey, CollectObjectWalk, m_json.BeginIterator(),
                                      m_json.EndIterator(), ref, L);
  } else if (m_json.GetType() == JSONObject::JST_ARRAY) {
    lua_pushcfunction(L, StepArray);
    lua_pushvalue(L, 1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // This walk holds a JSONObject of its own and steps by index instead of by iterators.
    ConstructIterator<ArrayIterator>(L, kArrayWalkKey, CollectArrayWalk, size_t(0), m_json, ref, L);
  } else {
    return 0;
  }
  // Completes the triple of a generic for: step function, walk and an initial key, which the step
  // functions ignore.
  lua_pushnil(L);
  return 3;
}
