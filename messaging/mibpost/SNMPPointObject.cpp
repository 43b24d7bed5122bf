#include "SNMPPointObject.h"

#include "LuaReporters.h"
#include "LuaStringValue.h"
#include "ModuleHost.h"

#include <SNMPPoint.h>

#include <string>
#include <utility>
#include <vector>

namespace Mibpost {

struct SNMPPoint::impl {
  std::vector<std::shared_ptr<LuaSimpleReporter>> m_simpleReporters;
  std::vector<std::shared_ptr<LuaTableReporter>> m_tableReporters;
  std::vector<int> m_references;  // of the reporter functions in the registry
  NSNMPPoint::CSNMPPoint m_point;

  // Answers what is in flight empty and withdraws the objects; later
  // requests answer empty at once without reaching Lua.
  void Stop() {
    for (auto& reporter : m_simpleReporters) reporter->TimeoutRequests();
    for (auto& reporter : m_tableReporters) reporter->TimeoutRequests();
    m_point.Stop();
  }
};

const char SNMPPoint::className[] = "SNMPPoint";
const SNMPPoint::RegType SNMPPoint::methods[] = {{"SendTrap", &SNMPPoint::SendTrap}, {nullptr, nullptr}};
const SNMPPoint::RegType SNMPPoint::getters[] = {{nullptr, nullptr}};
const SNMPPoint::RegType SNMPPoint::setters[] = {{nullptr, nullptr}};

namespace {

// The keys of the reporter table at `argument` must be object names.
void CheckNames(lua_State* L, int argument) {
  lua_pushnil(L);
  while (lua_next(L, argument)) {
    lua_pop(L, 1);
    if (lua_type(L, -1) != LUA_TSTRING)
      LuaGate::error(L, "bad argument #%d to 'SNMPPoint' (object names must be strings, got %s)", argument,
                     luaL_typename(L, -1));
  }
}

// The names of the reporter table at `argument` in traversal order, each with
// a registry reference of its value (checked only when a request comes: a
// non-function answers empty). Names and trap identifiers keep every byte:
// one with a zero byte names no object, never the one its first part names.
std::vector<std::pair<std::string, int>> TakeReporters(lua_State* L, int argument) {
  std::vector<std::pair<std::string, int>> reporters;
  lua_pushnil(L);
  while (lua_next(L, argument)) {
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);  // pops the value
    reporters.emplace_back(LuaGate::checkstdstring(L, -1), reference);
  }
  return reporters;
}

}  // namespace

SNMPPoint::SNMPPoint(lua_State* L) {
  for (int argument = 1; argument <= 3; ++argument) LuaGate::checktype(L, argument, LUA_TTABLE);
  std::vector<std::string> mibs;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
      LuaGate::error(L, "bad argument #1 to 'SNMPPoint' (MIB names must be strings, got %s)", luaL_typename(L, -1));
    std::string text;
    LuaStringValue(L, -1, text);
    // net-snmp reads a MIB path or module name as a C string: "A\0x" would load A.
    if (text.find('\0') != std::string::npos)
      LuaGate::error(L, "bad argument #1 to 'SNMPPoint' (MIB names must not hold zero bytes)");
    mibs.push_back(std::move(text));
    lua_pop(L, 1);
  }
  // Every check before the first reference, so that a refused call keeps none.
  CheckNames(L, 2);
  CheckNames(L, 3);
  const auto simple = TakeReporters(L, 2);
  const auto table = TakeReporters(L, 3);

  auto point = std::make_shared<impl>();
  const Norvik::CHostBinding host = ModuleHost();
  point->m_point.Init(mibs);
  for (const auto& reporter : simple) {
    auto object = std::make_shared<LuaSimpleReporter>(reporter.second, host);
    point->m_point.RegisterSimpleObject(reporter.first, object);
    point->m_simpleReporters.push_back(std::move(object));
    point->m_references.push_back(reporter.second);
  }
  for (const auto& reporter : table) {
    auto object = std::make_shared<LuaTableReporter>(reporter.second, host);
    point->m_point.RegisterTableObject(reporter.first, object);
    point->m_tableReporters.push_back(std::move(object));
    point->m_references.push_back(reporter.second);
  }
  point->m_point.Run();
  pimpl = std::move(point);
}

SNMPPoint::~SNMPPoint() { pimpl->Stop(); }

// Collection also lets go of the reporter functions: once the point is
// stopped no request reaches them, and a post still queued finds its request
// answered and calls nothing.
int SNMPPoint::gc_T(lua_State* L) {
  if (test(L, 1)) {
    auto* memory = static_cast<userdataType*>(lua_touserdata(L, 1));
    if (memory->collectable && memory->pT) {
      impl& point = *memory->pT->pimpl;
      point.Stop();
      for (int reference : point.m_references) luaL_unref(L, LUA_REGISTRYINDEX, reference);
      point.m_references.clear();
    }
  }
  return RawObjectWithProperties<SNMPPoint>::gc_T(L);
}

int SNMPPoint::SendTrap(lua_State* L) {
  LuaGate::checktype(L, 2, LUA_TSTRING);
  std::vector<NSNMPPoint::CTrapArgs> args;
  if (!lua_isnoneornil(L, 3)) {
    LuaGate::checktype(L, 3, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 3)) {
      const int type = lua_type(L, -1);
      if (lua_type(L, -2) != LUA_TSTRING || (type != LUA_TSTRING && type != LUA_TNUMBER))
        LuaGate::error(L, "bad argument #2 to 'SendTrap' (variables must map OID strings to strings or numbers)");
      NSNMPPoint::CTrapArgs arg;
      arg.argOID = LuaGate::checkstdstring(L, -2);
      LuaStringValue(L, -1, arg.value);
      args.push_back(std::move(arg));
      lua_pop(L, 1);
    }
  }
  pimpl->m_point.SendTrap(LuaGate::checkstdstring(L, 2), args);
  return 0;
}

}  // namespace Mibpost
