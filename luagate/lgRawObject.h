#pragma once
// Object kind with methods only: the class table is the objects' "__index", so a
// missing name reads as nil and fields cannot be assigned.

#include "lgBaseObject.h"

namespace LuaGate {

template <class T, bool Unused = false>
class RawObject : public BaseObject<T, RawObject<T, Unused>> {
    using Base = BaseObject<T, RawObject<T, Unused>>;

public:
    // Registers T into the module table on top of the stack; the stack is left as it was.
    static void Register(lua_State* L, bool isCreatableByLua = true)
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
            lua_pushvalue(L, classTable);
            lua_setfield(L, metatable, "__index");
            Base::FinishClass(L, classTable, metatable, creatable);
            return 0;
        });
    }
};

} // namespace LuaGate
