// Arbitrary bytes through the "Composite" class: read as a composite value,
// nothing crashes and reads stop; split at each 0xff byte into components,
// compose gives a value that Composite reads back component by component.
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int luaopen_colmora(lua_State* L);

namespace {

const char CHECK[] = R"lua(
  local colmora = require 'colmora'
  return function(bytes)
    local c = colmora.Composite(bytes)
    for _ = 0, #bytes do
      if not c:GetString() and not c:GetNumber() then break end
    end
    local parts = {}
    for part in (bytes .. '\255'):gmatch('([^\255]*)\255') do parts[#parts + 1] = part end
    local back = colmora.Composite(assert(colmora.compose(unpack(parts))))
    for _, part in ipairs(parts) do assert(back:GetString() == part) end
    assert(back:GetString() == nil)
    back:MoveToFirst()
    assert(back:GetString() == parts[1])
  end)lua";

lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_colmora);
  lua_setfield(L, -2, "colmora");
  lua_pop(L, 2);
  if (luaL_loadstring(L, CHECK) != 0 || lua_pcall(L, 0, 1, 0) != 0) std::abort();
  return L;  // the check function stays on top
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = NewState();
  lua_pushvalue(L, -1);
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
  // What this input made is freed within it, so that libFuzzer finds no
  // allocations outstanding and spares a leak scan after every input.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
