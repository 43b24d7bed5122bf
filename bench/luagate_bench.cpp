// The bridge's per-call cost next to hand-written Lua C API code: a method call and
// a property read through LuaGate, and the same done by plain lua_CFunctions that
// check their object with luaL_checkudata. Each iteration runs 1000 calls from Lua.

#include "luagate.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

struct SPlainObject {
    lua_Integer value;
};

const char g_plainType[] = "bench.Plain";
const char g_plainMethodsType[] = "bench.PlainMethods";

template <const char* TypeName>
int PlainGet(lua_State* L)
{
    auto* object = static_cast<SPlainObject*>(luaL_checkudata(L, 1, TypeName));
    lua_pushinteger(L, object->value);
    return 1;
}

// "__index" of the plain object with a property: the property by name, else a method.
int PlainIndex(lua_State* L)
{
    auto* object = static_cast<SPlainObject*>(luaL_checkudata(L, 1, g_plainType));
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0) {
        lua_pushinteger(L, object->value);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

class CBridged : public LuaGate::RawObject<CBridged> {
public:
    static const char className[];
    static const RegType methods[];
    explicit CBridged(lua_State*) {}
    int Get(lua_State* L)
    {
        lua_pushinteger(L, m_value);
        return 1;
    }
    lua_Integer m_value = 7;
};
const char CBridged::className[] = "Bridged";
const CBridged::RegType CBridged::methods[] = {{"Get", &CBridged::Get}, {nullptr, nullptr}};

class CBridgedProperties : public LuaGate::RawObjectWithProperties<CBridgedProperties> {
public:
    static const char className[];
    static const RegType methods[];
    static const RegType getters[];
    static const RegType setters[];
    explicit CBridgedProperties(lua_State*) {}
    int Get(lua_State* L)
    {
        lua_pushinteger(L, m_value);
        return 1;
    }
    lua_Integer m_value = 7;
};
const char CBridgedProperties::className[] = "BridgedProperties";
const CBridgedProperties::RegType CBridgedProperties::methods[] = {{"Get", &CBridgedProperties::Get}, {nullptr, nullptr}};
const CBridgedProperties::RegType CBridgedProperties::getters[] = {{"value", &CBridgedProperties::Get}, {nullptr, nullptr}};
const CBridgedProperties::RegType CBridgedProperties::setters[] = {{nullptr, nullptr}};

// A Lua state holding one object of each kind as globals "plain", "bridged", "props".
lua_State* NewState()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);

    auto* plain = static_cast<SPlainObject*>(lua_newuserdata(L, sizeof(SPlainObject)));
    plain->value = 7;
    luaL_newmetatable(L, g_plainType);
    lua_newtable(L);
    lua_pushcfunction(L, PlainGet<g_plainType>);
    lua_setfield(L, -2, "Get");
    lua_pushcclosure(L, PlainIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "plain");

    // Methods only, with the method table as "__index": the same lookup as the bridge's RawObject.
    auto* methodsOnly = static_cast<SPlainObject*>(lua_newuserdata(L, sizeof(SPlainObject)));
    methodsOnly->value = 7;
    luaL_newmetatable(L, g_plainMethodsType);
    lua_newtable(L);
    lua_pushcfunction(L, PlainGet<g_plainMethodsType>);
    lua_setfield(L, -2, "Get");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "plainMethodsOnly");

    LuaGate::InitializeBridge(L, "bench", nullptr);
    CBridged::Register(L);
    CBridgedProperties::Register(L, true);
    lua_pop(L, 1);
    luaL_dostring(L, "bridged = bench.Bridged(); props = bench.BridgedProperties()");
    return L;
}

// Calls a Lua function that evaluates `expression` on the global `object` 1000 times.
void RunLoop(benchmark::State& state, const char* object, const char* expression)
{
    lua_State* L = NewState();
    const std::string code = std::string("local o = ") + object +
                             "; return function() for i = 1, 1000 do local v = " + expression + " end end";
    luaL_loadstring(L, code.c_str());
    lua_call(L, 0, 1);
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_call(L, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    lua_close(L);
}

} // namespace

// Method calls: the plain function checks its object with luaL_checkudata (string
// registry key); the bridge checks with its light userdata key and calls the member.
static void BM_MethodCall_Plain(benchmark::State& state) { RunLoop(state, "plainMethodsOnly", "o:Get()"); }
static void BM_MethodCall_RawObject(benchmark::State& state) { RunLoop(state, "bridged", "o:Get()"); }
static void BM_MethodCall_PlainWithPropertyIndex(benchmark::State& state) { RunLoop(state, "plain", "o:Get()"); }
static void BM_MethodCall_RawObjectWithProperties(benchmark::State& state) { RunLoop(state, "props", "o:Get()"); }
// Property reads through an "__index" function.
static void BM_PropertyRead_Plain(benchmark::State& state) { RunLoop(state, "plain", "o.value"); }
static void BM_PropertyRead_RawObjectWithProperties(benchmark::State& state) { RunLoop(state, "props", "o.value"); }

BENCHMARK(BM_MethodCall_Plain);
BENCHMARK(BM_MethodCall_RawObject);
BENCHMARK(BM_MethodCall_PlainWithPropertyIndex);
BENCHMARK(BM_MethodCall_RawObjectWithProperties);
BENCHMARK(BM_PropertyRead_Plain);
BENCHMARK(BM_PropertyRead_RawObjectWithProperties);

BENCHMARK_MAIN();
