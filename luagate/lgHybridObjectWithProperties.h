#pragma once
// Object kind with methods, properties and free Lua-side fields: reads look in the
// object's environment table, then the getters, then the class table (nil when none
// has the name); writes go to a setter, fail on a getter-only name, and otherwise
// land in the environment table. Pushing a pointer again gives the same userdata.

#include "lgBaseObject.h"

namespace LuaGate {

template <class T, bool Unused = false>
class HybridObjectWithProperties : public BaseObject<T, HybridObjectWithProperties<T, Unused>> {
    using Base = BaseObject<T, HybridObjectWithProperties<T, Unused>>;

public:
    using typename Base::RegType;

    // The parent name is accepted for symmetry with HybridObject and has no effect.
    static void Register(lua_State* L, const char* parentClassName, bool isCreatableByLua = true)
    {
        Base::CallRegistration(L, RegisterLua, parentClassName, true, isCreatableByLua);
    }

    static int RegisterLua(lua_State* L)
    {
        return CallGuarded(L, [L] {
            checktype(L, 1, LUA_TTABLE);
            const bool creatable = lua_toboolean(L, 3) != 0;
            int classTable = 0;
            int metatable = 0;
            Base::OpenClass(L, classTable, metatable);
            Base::PushNameTable(L, T::getters);
            const int getterNames = lua_gettop(L);
            lua_pushvalue(L, getterNames);
            lua_pushvalue(L, classTable);
            lua_pushcclosure(L, thunk_index, 2);
            lua_setfield(L, metatable, "__index");
            Base::PushNameTable(L, T::setters);
            lua_pushvalue(L, getterNames);
            lua_pushcclosure(L, thunk_newindex, 2);
            lua_setfield(L, metatable, "__newindex");
            Base::FinishClass(L, classTable, metatable, creatable);
            return 0;
        });
    }

    static int push(lua_State* L, T* obj, bool gc) { return Base::PushShared(L, obj, gc, true); }

    // Upvalues: getter names, class table.
    static int thunk_index(lua_State* L)
    {
        return CallGuarded(L, [L] {
            T* obj = Base::check(L, 1);
            if (detail::PushEnvironmentField(L))
                return 1;
            if (const RegType* row = Base::FindNamedRow(L, lua_upvalueindex(1))) {
                lua_settop(L, 1); // a getter sees only its object
                return (obj->*(row->mfunc))(L);
            }
            lua_gettable(L, lua_upvalueindex(2));
            return 1;
        });
    }

    // Upvalues: setter names, getter names.
    static int thunk_newindex(lua_State* L)
    {
        return CallGuarded(L, [L] {
            T* obj = Base::check(L, 1);
            if (const RegType* row = Base::FindNamedRow(L, lua_upvalueindex(1))) {
                (obj->*(row->mfunc))(L);
                return 0;
            }
            if (Base::FindNamedRow(L, lua_upvalueindex(2)))
                return error(L, "trying to write to read only property '%s'", detail::KeyText(L, 2));
            detail::SetEnvironmentField(L);
            return 0;
        });
    }

    static void FillFromTable(lua_State* L, int table, int object) { detail::AssignFields(L, table, object); }
};

} // namespace LuaGate
