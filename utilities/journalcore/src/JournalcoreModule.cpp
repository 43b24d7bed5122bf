// Module "journalcore.core": the logging library for Lua scripts. The module
// table is also the functions' environment and the logger objects'
// metatable (and its own); a logger object is a userdata holding the
// library's handle, deleted by its "__gc". Functions are called as fields of
// the module table with the logger as argument 1:
//
//   local journal = require "journalcore.core"
//   local log = journal.custom("billing")            -- every level, file and console
//   journal.LogInfo(log, "started")
//   journal.LogInfoM(log, "charged", "Y2FsbD0xMg==")  -- metadata: Base64 tokens

#include "LoggerText.h"
#include "Metadata.h"
#include "Quillet.h"

#include <lgGuard.h>
#include <lgTypeChecks.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Pushes a logger object without a handle yet: allocating first means a
// failure leaves no handle behind.
logger_instance* NewLoggerObject(lua_State* L) {
  logger_instance* object = static_cast<logger_instance*>(lua_newuserdata(L, sizeof(logger_instance)));
  *object = nullptr;
  lua_pushvalue(L, LUA_ENVIRONINDEX);
  lua_setmetatable(L, -2);
  return object;
}

logger_instance GetLogger(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
    const bool isLogger = lua_rawequal(L, -1, LUA_ENVIRONINDEX);
    lua_pop(L, 1);
    if (!isLogger) luaL_error(L, "not a valid Logger instance");
    return *static_cast<logger_instance*>(lua_touserdata(L, index));
  }
  luaL_error(L, "not a valid Logger instance (type: %s)", luaL_typename(L, index));
  return nullptr;
}

int FailedLogger(lua_State* L, const char* application) {
  return luaL_error(L, "the logging library could not create a logger for '%s'", application);
}

// The application names the logger's lines and its file "<application>.log".
// The library takes it as a C string: a name with a zero byte would log as
// the application it is cut to.
const char* CheckApplication(lua_State* L) {
  size_t length = 0;
  const char* application = luaL_checklstring(L, 1, &length);
  if (std::strlen(application) != length) luaL_argerror(L, 1, "application name holds a zero byte");
  return application;
}

int New(lua_State* L) {
  const char* application = CheckApplication(L);
  lua_getglobal(L, "_NORVIK");
  const bool underNorvik = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
  lua_pop(L, 1);
  logger_instance* object = NewLoggerObject(L);
  *object = Quillet::CreateLogger(application);
  if (!*object) return FailedLogger(L, application);
  if (underNorvik && !Quillet::IsAsync(*object)) Quillet::SetLogFlags(*object, Quillet::FLAG_ASYNC);
  return 1;
}

int Custom(lua_State* L) {
  const char* application = CheckApplication(L);
  const int levels = LuaGate::optinteger<int>(L, 2, 63);
  const int destinations = LuaGate::optinteger<int>(L, 3, 34);
  const int options = LuaGate::optinteger<int>(L, 4, 7);
  const int flags = LuaGate::optinteger<int>(L, 5, 0);
  logger_instance* object = NewLoggerObject(L);
  *object = Quillet::CreateCustomLogger(application, levels, destinations, options, flags);
  return *object ? 1 : FailedLogger(L, application);
}

using PlainFunction = void (*)(logger_instance, const char*, ...);
using MetadataFunction = void (*)(const char* const*, int, logger_instance, const char*, ...);

template <PlainFunction Log>
int LogPlain(lua_State* L) {
  const logger_instance logger = GetLogger(L, 1);
  Log(logger, "%s", luaL_checkstring(L, 2));
  return 0;
}

// The entries live in this frame until the library call returns; nothing
// here raises a Lua error.
template <MetadataFunction Log>
void LogDecoded(logger_instance logger, const char* message, const char* metadata, size_t length) {
  const std::vector<std::string> entries = DecodeMetadata(metadata, length);
  const char* texts[kMaxMetadataEntries];
  for (size_t i = 0; i < entries.size(); ++i) texts[i] = entries[i].c_str();
  Log(texts, static_cast<int>(entries.size()), logger, "%s", message);
}

template <MetadataFunction Log>
int LogWithMetadata(lua_State* L) {
  const logger_instance logger = GetLogger(L, 1);
  const char* message = luaL_checkstring(L, 2);
  size_t length = 0;
  const char* metadata = luaL_checklstring(L, 3, &length);
  LogDecoded<Log>(logger, message, metadata, length);
  return 0;
}

// Reachable from Lua as a field of the module table, so it may be handed any
// value: only a logger object of this module is deleted, and only once.
int DeleteLoggerObject(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return 0;
  const bool isLogger = lua_rawequal(L, -1, LUA_ENVIRONINDEX);
  lua_pop(L, 1);
  if (!isLogger) return 0;
  logger_instance* object = static_cast<logger_instance*>(lua_touserdata(L, 1));
  if (*object) {
    Quillet::DeleteLogger(*object);
    *object = nullptr;
  }
  return 0;
}

int ToString(lua_State* L) {
  const logger_instance logger = GetLogger(L, 1);
  const std::string text = DescribeLogger(logger);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

const luaL_Reg s_functions[] = {
    {"new", LuaGate::Guarded<New>},
    {"custom", LuaGate::Guarded<Custom>},
    {"LogDebug", LuaGate::Guarded<LogPlain<Quillet::Debug>>},
    {"LogDebugM", LuaGate::Guarded<LogWithMetadata<Quillet::DebugM>>},
    {"LogInfo", LuaGate::Guarded<LogPlain<Quillet::Info>>},
    {"LogInfoM", LuaGate::Guarded<LogWithMetadata<Quillet::InfoM>>},
    {"LogWarning", LuaGate::Guarded<LogPlain<Quillet::Warning>>},
    {"LogWarningM", LuaGate::Guarded<LogWithMetadata<Quillet::WarningM>>},
    {"LogError", LuaGate::Guarded<LogPlain<Quillet::Error>>},
    {"LogErrorM", LuaGate::Guarded<LogWithMetadata<Quillet::ErrorM>>},
    {"LogFatal", LuaGate::Guarded<LogPlain<Quillet::Fatal>>},
    {"LogFatalM", LuaGate::Guarded<LogWithMetadata<Quillet::FatalM>>},
    {"LogProfile", LuaGate::Guarded<LogPlain<Quillet::Profile>>},
    {"LogProfileM", LuaGate::Guarded<LogWithMetadata<Quillet::ProfileM>>},
    {"__tostring", LuaGate::Guarded<ToString>},
    {"__gc", DeleteLoggerObject},
    {nullptr, nullptr}};

template <size_t N>
void SetConstants(lua_State* L, const char* name, const NamedBit (&rows)[N]) {
  lua_createtable(L, 0, N);
  for (const NamedBit& row : rows) {
    lua_pushinteger(L, row.bit);
    lua_setfield(L, -2, row.name);
  }
  lua_setfield(L, -2, name);
}

int OpenModule(lua_State* L) {
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_replace(L, LUA_ENVIRONINDEX);
  luaL_register(L, nullptr, s_functions);
  SetConstants(L, "level", s_tostring_log_levels);
  SetConstants(L, "dest", s_tostring_log_destinations);
  SetConstants(L, "options", s_tostring_log_options);
  static const NamedBit s_flags[] = {{"async", Quillet::FLAG_ASYNC}};
  SetConstants(L, "flags", s_flags);
  lua_pushvalue(L, -1);
  lua_setmetatable(L, -2);
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_journalcore_core(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
