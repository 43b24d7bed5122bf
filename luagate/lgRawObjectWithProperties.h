#pragma once
// Object kind with methods and named properties: reads go to a getter, else to a
// method, else fail; writes go to a setter, else fail.

#include "lgBaseObject.h"

namespace LuaGate {

template <class T, bool Unused = false>
class RawObjectWithProperties : public BaseObject<T, RawObjectWithProperties<T, Unused>> {
    using Base = BaseObject<T, RawObjectWithProperties<T, Unused>>;

public:
    using typename Base::RegType;

    static void Register(lua_State* L, bool isCreatableByLua)
    {
        Base::CallRegistration(L, RegisterLua, nullptr, false, isCreatableByLua);
    }

    static int RegisterLua(lua_State* L)
    {
        return CallGuarded(L, [L] {
            checktype(L, 1, LUA_TTABLE);
            const bool creatable = lua_toboolean(L, 2) != 0;
            int classTable = 0;
            int metatable = 0;
            Base::OpenClass(L, classTable, metatable);
            Base::PushNameTable(L, T::getters);
            lua_pushvalue(L, classTable);
            lua_pushcclosure(L, thunk_index, 2);
            lua_setfield(L, metatable, "__index");
            Base::PushNameTable(L, T::setters);
            lua_pushcclosure(L, thunk_newindex, 1);
            lua_setfield(L, metatable, "__newindex");
            Base::FinishClass(L, classTable, metatable, creatable);
            return 0;
        });
    }

    // Upvalues: getter names, class table.
    static int thunk_index(lua_State* L)
    {
        return CallGuarded(L, [L] {
            T* obj = Base::check(L, 1);
            if (const RegType* row = Base::FindNamedRow(L, lua_upvalueindex(1))) {
                lua_settop(L, 1); // a getter sees only its object
                return (obj->*(row->mfunc))(L);
            }
            lua_pushvalue(L, 2);
            lua_rawget(L, lua_upvalueindex(2));
            if (!lua_isnil(L, -1))
                return 1;
            lua_pop(L, 1);
            return error(L, "__index: the value '%s' does not exist", detail::KeyText(L, 2));
        });
    }

    // Upvalue: setter names. A setter sees object, key, value.
    static int thunk_newindex(lua_State* L)
    {
        return CallGuarded(L, [L] {
            T* obj = Base::check(L, 1);
            if (const RegType* row = Base::FindNamedRow(L, lua_upvalueindex(1))) {
                (obj->*(row->mfunc))(L);
                return 0;
            }
            return error(L, "__newindex: el valor '%s' no existe", detail::KeyText(L, 2));
        });
    }
};

} // namespace LuaGate
