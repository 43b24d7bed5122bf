#pragma once
// What every bridged class shares, whatever its object kind: the class contract,
// registration steps, pushing and checking objects, method thunks, constructors,
// "__tostring", "__gc", tracking and GetSelf.
//
// A bridged class T supplies:
//   static const char className[];                 its Lua name (an array: its address keys the metatable)
//   static const RegType methods[];                ended by {nullptr, nullptr}
//   static const RegType getters[], setters[];     kinds with properties only
//   T(lua_State*);                                 used for every object the bridge creates
// and optionally static get_full_class_name_T() and a static gc_T(lua_State*).

#include "lgException.h"
#include "lgGuard.h"
#include "lgTypeChecks.h"

#include <lua.hpp>

#include <atomic>
#include <memory>
#include <type_traits>

namespace LuaGate {

typedef void* ReferenceKey;

namespace detail {

// A class's own gc_T or get_full_class_name_T when name lookup finds exactly one,
// else the kind's (a class deriving from two bridged bases sees two).
template <class T, class = void>
struct HasOwnGc : std::false_type {};
template <class T>
struct HasOwnGc<T, std::void_t<decltype(&T::gc_T)>> : std::true_type {};
template <class T, class = void>
struct HasOwnFullName : std::false_type {};
template <class T>
struct HasOwnFullName<T, std::void_t<decltype(&T::get_full_class_name_T)>> : std::true_type {};

template <class T, class Kind>
lua_CFunction GcOf()
{
    if constexpr (HasOwnGc<T>::value)
        return &T::gc_T;
    else
        return &Kind::gc_T;
}

template <class T, class Kind>
const char* FullNameOf()
{
    if constexpr (HasOwnFullName<T>::value)
        return T::get_full_class_name_T();
    else
        return Kind::get_full_class_name_T();
}

// A table that is its own metatable with the given weak mode.
inline void NewWeakTable(lua_State* L, const char* mode)
{
    lua_newtable(L);
    lua_pushliteral(L, "__mode");
    lua_pushstring(L, mode);
    lua_rawset(L, -3);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
}

// The key of a missing-name message as text; keys that are neither strings nor
// numbers are shown as Lua's tostring would show them.
inline const char* KeyText(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
        return lua_tostring(L, index);
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNIL:
    case LUA_TNONE:
        return "nil";
    default:
        return lua_pushfstring(L, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
    }
}

// Assigns every entry of the table at tableIndex to the object at objectIndex with
// ordinary assignment, so that "__newindex" decides where each one goes.
inline void AssignFields(lua_State* L, int tableIndex, int objectIndex)
{
    lua_pushnil(L);
    while (lua_next(L, tableIndex)) {
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_settable(L, objectIndex);
        lua_pop(L, 1);
    }
}

// Free fields live in the environment table of the object at 1, under the key at 2.
// Pushes the field and returns true, or, when it is nil, returns false with only the
// object and the key left on the stack.
inline bool PushEnvironmentField(lua_State* L)
{
    lua_getfenv(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1))
        return true;
    lua_settop(L, 2);
    return false;
}

// Stores the value at 3 as the free field under the key at 2 of the object at 1.
inline void SetEnvironmentField(lua_State* L)
{
    lua_getfenv(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
}

} // namespace detail

template <class T, class Kind>
class BaseObject {
public:
    typedef int (T::*mfp)(lua_State* L);
    struct RegType {
        const char* name;
        mfp mfunc;
    };
    struct userdataType {
        T* pT;
        bool collectable;
    };

    // Atomic: module entries that enable tracking may run on several host threads.
    static inline std::atomic<bool> s_trackingEnabled{false};

    // The userdata of obj (the same one while Lua holds it); gc applies to a new userdata only.
    static int push(lua_State* L, T* obj, bool gc) { return PushShared(L, obj, gc, false); }

    // Creates an object from native code; the constructor reads what the caller left
    // on the stack. Returns it with its userdata on top.
    static T* Construct(lua_State* L, bool gc)
    {
        std::unique_ptr<T> object(new T(L));
        Kind::push(L, object.get(), gc);
        T* created = object.release();
        Track(L, created);
        return created;
    }

    // A live object of T: one whose "__gc" has not run is refused like any other value.
    static T* check(lua_State* L, int narg)
    {
        T* obj = checkudata(L, narg, T::className)->pT;
        if (!obj)
            typerror(L, narg, T::className);
        return obj;
    }

    static userdataType* checkudata(lua_State* L, int narg, const char* key)
    {
        if (userdataType* memory = static_cast<userdataType*>(lua_touserdata(L, narg))) {
            if (lua_getmetatable(L, narg)) {
                lua_pushlightuserdata(L, const_cast<char*>(key));
                lua_rawget(L, LUA_REGISTRYINDEX);
                const bool matches = lua_rawequal(L, -1, -2) != 0;
                lua_pop(L, 2);
                if (matches)
                    return memory;
            }
        }
        typerror(L, narg, key);
    }

    static bool test(lua_State* L, int narg)
    {
        if (lua_type(L, narg) != LUA_TUSERDATA || !lua_getmetatable(L, narg))
            return false;
        PushClassMetatable(L);
        const bool matches = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return matches;
    }

    // Calls the Lua-visible field `method` of the object standing below the nargs
    // arguments on top; -1 (object and arguments removed) when the field is nil.
    static int call(lua_State* L, const char* method, int nargs, int nresults)
    {
        const int object = lua_gettop(L) - nargs;
        if (object < 1)
            typerror(L, lua_gettop(L) + 1, T::className);
        Kind::check(L, object);
        lua_getfield(L, object, method);
        if (lua_isnil(L, -1)) {
            lua_settop(L, object - 1);
            return -1;
        }
        lua_insert(L, object);
        lua_call(L, nargs + 1, nresults);
        return lua_gettop(L) - object + 1;
    }

    // Tracking maps each tracked object to its userdata through a weak table. The
    // table lives in each Lua state's registry (under a key private to the class),
    // so a class tracked in several Lua states of the process finds its own table
    // in each; once enabled, tracking stays on for the class.
    static void EnableTracking(lua_State* L)
    {
        PushTrackingTable(L);
        lua_pop(L, 1);
        s_trackingEnabled = true;
    }

    // Records the userdata on top of the stack as this object's Lua side.
    void KeepTrack(lua_State* L) const
    {
        m_selfReference = const_cast<T*>(static_cast<const T*>(this));
        PushTrackingTable(L);
        lua_pushlightuserdata(L, m_selfReference);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }

    // Pushes the userdata that tracking holds for this object; returns 1.
    int GetSelf(lua_State* L)
    {
        if (!s_trackingEnabled)
            error(L, "class %s is not being tracked", T::className);
        PushTrackingTable(L);
        lua_pushlightuserdata(L, m_selfReference);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            error(L, "'%p' has no bound userdata or table", m_selfReference);
        }
        return 1;
    }

    static const char* get_full_class_name_T() { return T::className; }

    // Functions registered with Lua.

    static int thunk_methods(lua_State* L)
    {
        return CallGuarded(L, [L] {
            T* obj = Kind::check(L, 1);
            const RegType* row = static_cast<const RegType*>(lua_touserdata(L, lua_upvalueindex(1)));
            return (obj->*(row->mfunc))(L);
        });
    }

    static int new_T(lua_State* L)
    {
        return CallGuarded(L, [L] {
            if (lua_gettop(L) > 0) // "Class.new()" brings no class table to drop
                lua_remove(L, 1);
            const bool fieldTable = lua_gettop(L) == 1 && lua_istable(L, 1);
            Construct(L, true);
            if (fieldTable && lua_istable(L, 1))
                Kind::FillFromTable(L, 1, lua_gettop(L));
            return 1;
        });
    }

    static int forbidden_new_T(lua_State* L)
    {
        return luaL_error(L, "Constructing objects of type '%s' is not allowed from the Lua side", T::className);
    }

    static int tostring_T(lua_State* L)
    {
        return CallGuarded(L, [L] {
            userdataType* memory = checkudata(L, 1, T::className);
            lua_pushfstring(L, "%s (%p)", T::className, static_cast<void*>(memory->pT));
            return 1;
        });
    }

    // Lua code can also call it by hand (debug.getmetatable(obj).__gc(obj)), with any
    // value: only a collectable object of this class is deleted, once, and its userdata
    // forgets it, so that later calls see a dead object and collection deletes nothing.
    static int gc_T(lua_State* L)
    {
        if (!test(L, 1))
            return 0;
        userdataType* memory = static_cast<userdataType*>(lua_touserdata(L, 1));
        T* obj = memory->pT;
        if (!memory->collectable || !obj)
            return 0;
        memory->pT = nullptr;
        memory->collectable = false;
        ForgetUserdata(L, obj, 1);
        delete obj;
        return 0;
    }

protected:
    mutable ReferenceKey m_selfReference = nullptr;

    // This Lua state's tracking table of the class, created on first need.
    static void PushTrackingTable(lua_State* L)
    {
        lua_pushlightuserdata(L, &s_trackingEnabled);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            detail::NewWeakTable(L, "v");
            lua_pushlightuserdata(L, &s_trackingEnabled);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }

    static void* MetatableKey() { return const_cast<char*>(static_cast<const char*>(T::className)); }

    // Pushes the class metatable, or nil before registration.
    static void PushClassMetatable(lua_State* L)
    {
        lua_pushlightuserdata(L, MetatableKey());
        lua_rawget(L, LUA_REGISTRYINDEX);
    }

    static int PushMetatableOrFail(lua_State* L)
    {
        PushClassMetatable(L);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            error(L, "%s missing metatable", T::className);
        }
        return lua_gettop(L);
    }

    // The metatable's table under `name` with the given weak mode, created on first need.
    static int PushWeakField(lua_State* L, int metatable, const char* name, const char* mode)
    {
        lua_pushstring(L, name);
        lua_rawget(L, metatable);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            detail::NewWeakTable(L, mode);
            lua_pushstring(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, metatable);
        }
        return lua_gettop(L);
    }

    // The metatable's weak "userdata" table from native pointer to userdata.
    static int PushObjectCache(lua_State* L, int metatable) { return PushWeakField(L, metatable, "userdata", "v"); }

    // Removes the entries under obj in the object cache and the tracking table that
    // still name the userdata at `index` (a collected one's are gone already): a new
    // object at the same address must not find this dead userdata.
    static void ForgetUserdata(lua_State* L, T* obj, int index)
    {
        const int top = lua_gettop(L);
        const int metatable = PushMetatableOrFail(L);
        PushObjectCache(L, metatable);
        if (s_trackingEnabled)
            PushTrackingTable(L);
        for (int table = metatable + 1; table <= lua_gettop(L); ++table) {
            lua_pushlightuserdata(L, obj);
            lua_rawget(L, table);
            const bool names = lua_rawequal(L, -1, index) != 0;
            lua_pop(L, 1);
            if (names) {
                lua_pushlightuserdata(L, obj);
                lua_pushnil(L);
                lua_rawset(L, table);
            }
        }
        lua_settop(L, top);
    }

    static int PushShared(lua_State* L, T* obj, bool gc, bool withEnvironment)
    {
        if (!obj) {
            lua_pushnil(L);
            return 0;
        }
        const int metatable = PushMetatableOrFail(L);
        const int cache = PushObjectCache(L, metatable);
        lua_pushlightuserdata(L, obj);
        lua_rawget(L, cache);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            userdataType* memory = static_cast<userdataType*>(lua_newuserdata(L, sizeof(userdataType)));
            memory->pT = obj;
            memory->collectable = gc;
            lua_pushvalue(L, metatable);
            lua_setmetatable(L, -2);
            if (withEnvironment) {
                lua_newtable(L);
                lua_setfenv(L, -2);
            }
            lua_pushlightuserdata(L, obj);
            lua_pushvalue(L, -2);
            lua_rawset(L, cache);
        }
        lua_replace(L, metatable);
        lua_settop(L, metatable);
        return metatable;
    }

    // The userdata of obj is on top.
    static void Track(lua_State* L, T* obj)
    {
        if (s_trackingEnabled)
            static_cast<BaseObject*>(obj)->KeepTrack(L);
    }

    // Kinds without free fields ignore a constructor's field table.
    static void FillFromTable(lua_State*, int, int) {}

    // Runs registration as a Lua call with the value on top of the stack (the module
    // table) and the given arguments, leaving the stack as it was.
    static void CallRegistration(lua_State* L, lua_CFunction registerLua, const char* parentName,
                                 bool withParent, bool isCreatableByLua)
    {
        const int top = lua_gettop(L);
        lua_pushcfunction(L, registerLua);
        if (top > 0)
            lua_pushvalue(L, top);
        else
            lua_pushnil(L);
        if (withParent) {
            if (parentName)
                lua_pushstring(L, parentName);
            else
                lua_pushnil(L);
        }
        lua_pushboolean(L, isCreatableByLua);
        lua_call(L, withParent ? 3 : 2, 0);
    }

    // With the module table at 1: pushes a new class table and the class metatable
    // (reused when the class was registered before), links them, and stores the
    // class table in the module table. Returns their positions.
    static void OpenClass(lua_State* L, int& classTable, int& metatable)
    {
        lua_newtable(L);
        classTable = lua_gettop(L);
        PushClassMetatable(L);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, MetatableKey());
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        metatable = lua_gettop(L);
        lua_pushvalue(L, classTable);
        lua_setfield(L, 1, T::className);
        lua_pushvalue(L, classTable);
        lua_setfield(L, metatable, "__metatable");
    }

    // A table from each row's name to the light userdata of its row.
    static void PushNameTable(lua_State* L, const RegType* rows)
    {
        lua_newtable(L);
        for (const RegType* row = rows; row->name; ++row) {
            lua_pushlightuserdata(L, const_cast<RegType*>(row));
            lua_setfield(L, -2, row->name);
        }
    }

    // The row that the key at 2 names in the name table at index names, or null;
    // the stack is left as found.
    static const RegType* FindNamedRow(lua_State* L, int names)
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, names);
        const RegType* row =
            lua_islightuserdata(L, -1) ? static_cast<const RegType*>(lua_touserdata(L, -1)) : nullptr;
        lua_pop(L, 1);
        return row;
    }

    // "__tostring", "__gc", "__name", the constructor and the method thunks.
    static void FinishClass(lua_State* L, int classTable, int metatable, bool creatable)
    {
        lua_pushcfunction(L, Kind::tostring_T);
        lua_setfield(L, metatable, "__tostring");
        lua_pushcfunction(L, (detail::GcOf<T, Kind>()));
        lua_setfield(L, metatable, "__gc");
        lua_pushstring(L, (detail::FullNameOf<T, Kind>()));
        lua_setfield(L, metatable, "__name");

        lua_newtable(L);
        lua_pushcfunction(L, creatable ? new_T : forbidden_new_T);
        lua_pushvalue(L, -1);
        lua_setfield(L, classTable, "new");
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, classTable);

        for (const RegType* row = T::methods; row->name; ++row) {
            lua_pushlightuserdata(L, const_cast<RegType*>(row));
            lua_pushcclosure(L, thunk_methods, 1);
            lua_setfield(L, classTable, row->name);
        }
    }
};

} // namespace LuaGate
