#pragma once
// Object kind with methods plus free Lua-side fields: every object userdata has its
// own environment table, searched first on reads and taking every assignment. A class
// may name a parent class (looked up in the module table) whose methods it inherits;
// the disposable variant (Disposable = true) lets Lua delete the native object early
// with obj:dispose().
//
// Every push makes a new userdata. When Lua already owns the object (an earlier
// userdata is collectable), the new one never owns it too: it keeps the owner alive
// and is cleared when the owner is disposed, so the object is deleted exactly once.
// A collectable push of an object pushed before as not collectable makes the earlier
// userdata such companions of the new owner.
//
// A parent class's methods accept objects of a derived class when the derived C++
// class names its C++ parent with `typedef CParent LuaParent;` (and derives from it);
// without it they refuse such objects with the type error rather than guess a cast.
// Such a class sees the bridge names of both bases; it picks its own with
// using-declarations (using HybridObject<CDog>::Register; ... ::RegType; ...).

#include "lgBaseObject.h"

namespace LuaGate {

namespace detail {

// What a check of another class needs to know about a userdata's own class.
struct HybridHooks {
    void* (*upcast)(void* memory, const char* ancestorKey); // null when not an ancestor or disposed
    bool (*collectable)(void* memory);
    void (*dispose)(lua_State* L, int index);
};

inline void* HooksKey()
{
    static char s_key;
    return &s_key;
}

// Environment entry that links the userdata of one object: on a non-owning userdata
// the owner, on the owner a weak set of the non-owning ones.
inline void* LinkKey()
{
    static char s_key;
    return &s_key;
}

// Environment entry of a userdata pushed while no userdata owned its object: the weak
// set of all such userdata of that object, which a later owner adopts.
inline void* UnownedKey()
{
    static char s_key;
    return &s_key;
}

template <class T>
void* UpcastTo(T* obj, const char* ancestorKey);

template <class T, class = void>
struct LuaParentOf {
    static void* Upcast(T*, const char*) { return nullptr; }
};
template <class T>
struct LuaParentOf<T, std::void_t<typename T::LuaParent>> {
    static void* Upcast(T* obj, const char* ancestorKey)
    {
        typename T::LuaParent* parent = obj; // compiles only for a real C++ base
        return UpcastTo(parent, ancestorKey);
    }
};

template <class T>
void* UpcastTo(T* obj, const char* ancestorKey)
{
    if (ancestorKey == static_cast<const char*>(T::className))
        return obj;
    return LuaParentOf<T>::Upcast(obj, ancestorKey);
}

} // namespace detail

template <class T, bool Disposable = false>
class HybridObject : public BaseObject<T, HybridObject<T, Disposable>> {
    using Base = BaseObject<T, HybridObject<T, Disposable>>;

public:
    struct ObjectWrapper {
        T* wrappedObject;
        bool collectable;
    };

    static void Register(lua_State* L, const char* parentClassName, bool isCreatableByLua = true)
    {
        Base::CallRegistration(L, RegisterLua, parentClassName, true, isCreatableByLua);
    }

    static int RegisterLua(lua_State* L)
    {
        return CallGuarded(L, [L] {
            checktype(L, 1, LUA_TTABLE);
            const char* parentName = optstring(L, 2, nullptr);
            const bool creatable = lua_toboolean(L, 3) != 0;
            int classTable = 0;
            int metatable = 0;
            Base::OpenClass(L, classTable, metatable);
            lua_pushvalue(L, classTable);
            lua_pushcclosure(L, thunk_index, 1);
            lua_setfield(L, metatable, "__index");
            lua_pushcfunction(L, thunk_newindex);
            lua_setfield(L, metatable, "__newindex");
            lua_pushlightuserdata(L, detail::HooksKey());
            lua_pushlightuserdata(L, const_cast<detail::HybridHooks*>(&s_hooks));
            lua_rawset(L, metatable);
            Base::FinishClass(L, classTable, metatable, creatable);
            if (parentName) {
                lua_getfield(L, 1, parentName);
                if (lua_isnil(L, -1))
                    error(L, "class %s is not defined", parentName);
                lua_getmetatable(L, classTable);
                lua_insert(L, -2);
                lua_setfield(L, -2, "__index");
                lua_pop(L, 1);
            }
            if (Disposable && creatable) {
                lua_pushcfunction(L, dispose);
                lua_setfield(L, classTable, "dispose");
            }
            return 0;
        });
    }

    static int push(lua_State* L, T* obj, bool gc)
    {
        if (!obj) {
            lua_pushnil(L);
            return 0;
        }
        const int metatable = Base::PushMetatableOrFail(L);
        const int owners = Base::PushObjectCache(L, metatable);
        lua_pushlightuserdata(L, obj);
        lua_rawget(L, owners);
        const int owner = lua_gettop(L);
        ObjectWrapper* memory = static_cast<ObjectWrapper*>(lua_newuserdata(L, sizeof(ObjectWrapper)));
        memory->wrappedObject = obj;
        memory->collectable = false;
        lua_pushvalue(L, metatable);
        lua_setmetatable(L, -2);
        lua_newtable(L);
        lua_setfenv(L, -2);
        const int created = lua_gettop(L);
        if (!lua_isnil(L, owner)) {
            Link(L, owner, created);
        } else if (gc) {
            memory->collectable = true;
            lua_pushlightuserdata(L, obj);
            lua_pushvalue(L, created);
            lua_rawset(L, owners);
            AdoptUnowned(L, metatable, obj, created);
        } else {
            RememberUnowned(L, metatable, obj, created);
        }
        lua_replace(L, metatable);
        lua_settop(L, metatable);
        return metatable;
    }

    // A live object of T or of a class that has T in its parent chain.
    static T* check(lua_State* L, int narg)
    {
        void* memory = lua_type(L, narg) == LUA_TUSERDATA ? lua_touserdata(L, narg) : nullptr;
        if (memory && lua_getmetatable(L, narg)) {
            const int objectMeta = lua_gettop(L);
            Base::PushClassMetatable(L);
            T* obj = nullptr;
            if (lua_rawequal(L, -1, -2))
                obj = static_cast<ObjectWrapper*>(memory)->wrappedObject;
            else
                obj = static_cast<T*>(FromDerived(L, memory, objectMeta));
            lua_settop(L, objectMeta - 1);
            if (obj)
                return obj;
        }
        typerror(L, narg, T::className);
    }

    static int tostring_T(lua_State* L)
    {
        return CallGuarded(L, [L] {
            lua_pushfstring(L, "%s (%p)", T::className, static_cast<void*>(Wrapper(L, 1)->wrappedObject));
            return 1;
        });
    }

    // Also reached by hand (debug.getmetatable(obj).__gc(obj)), with any value: only
    // the owning userdata of an object of this class deletes it, once, as "dispose"
    // does, so that no userdata of the object is left pointing at it.
    static int gc_T(lua_State* L)
    {
        if (!Base::test(L, 1))
            return 0;
        ObjectWrapper* memory = static_cast<ObjectWrapper*>(lua_touserdata(L, 1));
        T* obj = memory->wrappedObject;
        if (!memory->collectable || !obj)
            return 0;
        memory->wrappedObject = nullptr;
        memory->collectable = false;
        ForgetOwner(L, 1, obj);
        delete obj;
        return 0;
    }

    static int dispose(lua_State* L)
    {
        return CallGuarded(L, [L] {
            check(L, 1);
            lua_getmetatable(L, 1);
            lua_pushlightuserdata(L, detail::HooksKey());
            lua_rawget(L, -2);
            const detail::HybridHooks* hooks = static_cast<const detail::HybridHooks*>(lua_touserdata(L, -1));
            lua_pop(L, 2);
            if (!hooks->collectable(lua_touserdata(L, 1)))
                error(L, "Disposing uncollectable objects of type '%s' is forbidden from the Lua side", T::className);
            hooks->dispose(L, 1); // the object's own class deletes it as its own type
            return 0;
        });
    }

    // Upvalue: the class table.
    static int thunk_index(lua_State* L)
    {
        return CallGuarded(L, [L] {
            check(L, 1);
            if (detail::PushEnvironmentField(L))
                return 1;
            lua_gettable(L, lua_upvalueindex(1)); // ordinary lookup: the parent chain counts
            return 1;
        });
    }

    static int thunk_newindex(lua_State* L)
    {
        return CallGuarded(L, [L] {
            check(L, 1);
            detail::SetEnvironmentField(L);
            return 0;
        });
    }

    static void FillFromTable(lua_State* L, int table, int object) { detail::AssignFields(L, table, object); }

private:
    static ObjectWrapper* Wrapper(lua_State* L, int index)
    {
        if (!Base::test(L, index))
            typerror(L, index, T::className);
        return static_cast<ObjectWrapper*>(lua_touserdata(L, index));
    }

    static void* UpcastFrom(void* memory, const char* ancestorKey)
    {
        T* obj = static_cast<ObjectWrapper*>(memory)->wrappedObject;
        return obj ? detail::UpcastTo(obj, ancestorKey) : nullptr;
    }

    static bool IsCollectable(void* memory) { return static_cast<ObjectWrapper*>(memory)->collectable; }

    // With the object's metatable at objectMeta and T's metatable above it: walks the
    // parent links of the object's class table looking for T's class table.
    static void* FromDerived(lua_State* L, void* memory, int objectMeta)
    {
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, objectMeta + 1);
        const int wanted = lua_gettop(L);
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, objectMeta);
        for (int depth = 0; depth < 100 && lua_istable(L, -1) && lua_getmetatable(L, -1); ++depth) {
            lua_pushliteral(L, "__index");
            lua_rawget(L, -2);
            lua_replace(L, wanted + 1);
            lua_settop(L, wanted + 1);
            if (lua_rawequal(L, -1, wanted)) {
                lua_pushlightuserdata(L, detail::HooksKey());
                lua_rawget(L, objectMeta);
                const detail::HybridHooks* hooks = static_cast<const detail::HybridHooks*>(lua_touserdata(L, -1));
                return hooks ? hooks->upcast(memory, T::className) : nullptr;
            }
        }
        return nullptr;
    }

    // Makes the userdata at `created` a non-owning companion of the owner at `owner`.
    static void Link(lua_State* L, int owner, int created)
    {
        lua_getfenv(L, created);
        lua_pushlightuserdata(L, detail::LinkKey());
        lua_pushvalue(L, owner);
        lua_rawset(L, -3);
        lua_pop(L, 1);

        lua_getfenv(L, owner);
        lua_pushlightuserdata(L, detail::LinkKey());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            detail::NewWeakTable(L, "k");
            lua_pushlightuserdata(L, detail::LinkKey());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_pushvalue(L, created);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }

    // The userdata at `created` was pushed while no userdata owned obj: it joins the
    // object's set of such userdata.
    static void RememberUnowned(lua_State* L, int metatable, T* obj, int created)
    {
        const int sets = Base::PushWeakField(L, metatable, "unowned", "v");
        lua_pushlightuserdata(L, obj);
        lua_rawget(L, sets);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            detail::NewWeakTable(L, "k");
            lua_pushlightuserdata(L, obj);
            lua_pushvalue(L, -2);
            lua_rawset(L, sets);
        }
        lua_pushvalue(L, created);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_getfenv(L, created); // the members keep their set alive
        lua_pushlightuserdata(L, detail::UnownedKey());
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_settop(L, sets - 1);
    }

    // The new owner at `owner` takes the userdata pushed before it as its companions.
    static void AdoptUnowned(lua_State* L, int metatable, T* obj, int owner)
    {
        const int sets = Base::PushWeakField(L, metatable, "unowned", "v");
        lua_pushlightuserdata(L, obj);
        lua_rawget(L, sets);
        if (lua_istable(L, -1)) {
            const int set = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, set)) {
                lua_pop(L, 1);
                if (lua_type(L, -1) == LUA_TUSERDATA) // the set also holds its own "__mode"
                    Link(L, owner, lua_gettop(L));
            }
            lua_pushlightuserdata(L, obj);
            lua_pushnil(L);
            lua_rawset(L, sets);
        }
        lua_settop(L, sets - 1);
    }

    // The owning userdata at `index` gives up obj: tracking and owner entries go and
    // its companions are cleared. Deleting is left to the caller.
    static void ForgetOwner(lua_State* L, int index, T* obj)
    {
        const ReferenceKey selfReference = static_cast<HybridObject*>(obj)->m_selfReference;
        if (Base::s_trackingEnabled && selfReference) {
            Base::PushTrackingTable(L);
            lua_pushlightuserdata(L, selfReference);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }

        const int metatable = Base::PushMetatableOrFail(L);
        Base::PushObjectCache(L, metatable);
        lua_pushlightuserdata(L, obj);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_settop(L, metatable - 1);

        lua_getfenv(L, index);
        lua_pushlightuserdata(L, detail::LinkKey());
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                lua_pop(L, 1);
                if (lua_type(L, -1) == LUA_TUSERDATA) // the set also holds its own "__mode"
                    static_cast<ObjectWrapper*>(lua_touserdata(L, -1))->wrappedObject = nullptr;
            }
        }
        lua_pop(L, 2);
    }

    // "dispose" of the collectable userdata at `index`: its object goes through the
    // class's own "__gc" function, as collection would take it.
    static void DisposeObject(lua_State* L, int index)
    {
        ObjectWrapper* memory = static_cast<ObjectWrapper*>(lua_touserdata(L, index));
        ForgetOwner(L, index, memory->wrappedObject);
        lua_pushcfunction(L, (detail::GcOf<T, HybridObject>()));
        lua_pushvalue(L, index);
        lua_call(L, 1, 0);
        memory->wrappedObject = nullptr; // whatever a class's own gc_T left behind
        memory->collectable = false;
    }

    static inline const detail::HybridHooks s_hooks = {&UpcastFrom, &IsCollectable, &DisposeObject};
};

} // namespace LuaGate
