// The methods that change data: inserts, the batch insert, removals,
// counters and truncation. Every argument (and every batch entry) is read and
// checked before the one library call, so a refused call sends nothing.
// Levels default to the write default; GetCounterValue reads at the read
// default.
#include "CassandraConnection.h"

#include "common/ColmoraException.h"
#include "common/Conversion.h"
#include "common/TableFields.h"

#include <libcassandra/exceptions.h>

namespace Colmora {

namespace cass = org::apache::cassandra;

namespace {

// Pops a batch field: converted when a string or number, else missing.
bool PopField(lua_State* L, std::string& value) {
  const int type = lua_type(L, -1);
  const bool present = type == LUA_TSTRING || type == LUA_TNUMBER;
  if (present) value = CastLuaType(L, lua_gettop(L));
  lua_pop(L, 1);
  return present;
}

// The increment at `position` when it is a number, else 1.
int64_t IncrementAt(lua_State* L, int position) {
  return lua_type(L, position) == LUA_TNUMBER ? ToInt64(lua_tonumber(L, position)) : 1;
}

}  // namespace

int CCassandraConnection::InsertColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = LuaGate::checkstring(L, 3);
  const std::string column = CastLuaType(L, 4);
  const std::string value = CastLuaType(L, 5);
  const ConsistencyLevel level = LevelAt(L, 6, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->insertColumn(key, columnFamily, "", column, value, level, 0);
  return 0;
}

// The size at 6 is not read: it only moves the level to 7.
int CCassandraConnection::InsertColumnWithSize(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = LuaGate::checkstring(L, 3);
  const std::string column = CastLuaType(L, 4);
  const std::string value = CastLuaType(L, 5);
  const ConsistencyLevel level = LevelAt(L, 7, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->insertColumn(key, columnFamily, "", column, value, level, 0);
  return 0;
}

int CCassandraConnection::InsertSuperColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = LuaGate::checkstring(L, 3);
  const std::string superColumn = CastLuaType(L, 4);
  const std::string column = CastLuaType(L, 5);
  const std::string value = CastLuaType(L, 6);
  const ConsistencyLevel level = LevelAt(L, 7, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->insertColumn(key, columnFamily, superColumn, column, value, level, 0);
  return 0;
}

// The value is text here (a number is stored as its text form); the size at
// 7 is not read.
int CCassandraConnection::InsertSuperColumnWithSize(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = LuaGate::checkstring(L, 3);
  const std::string superColumn = CastLuaType(L, 4);
  const std::string column = CastLuaType(L, 5);
  const std::string value = BytesAt(L, 6);
  const ConsistencyLevel level = LevelAt(L, 8, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->insertColumn(key, columnFamily, superColumn, column, value, level, 0);
  return 0;
}

// BatchInsert(inserts [, level]): every entry {column_family, column_key,
// column_name, column_value [, super_column]} becomes one insert of one
// library call.
int CCassandraConnection::BatchInsert(lua_State* L) {
  ConsistencyLevel level = WRITE_DEFAULT_CONSISTENCY_LEVEL;
  if (lua_type(L, 3) == LUA_TNUMBER) {
    level = LevelAt(L, 3, level);
    lua_remove(L, 3);
  }
  const int inserts = lua_gettop(L);
  if (inserts < 1 || !lua_istable(L, inserts)) throw ColmoraException("insert table is invalid (a table)");

  std::vector<libcassandra::Cassandra::ColumnInsertData> columns;
  std::vector<libcassandra::Cassandra::SuperColumnInsertData> superColumns;
  const int count = PushValues(L, inserts);
  const int entries = lua_gettop(L);
  columns.reserve(count);
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, entries, i);
    if (!lua_istable(L, -1)) throw ColmoraException("insert table is invalid (a table inside a table)");
    PushFields(L, -1, {"super_column", "column_family", "column_key", "column_name", "column_value"});
    std::string superColumn, columnFamily, key, name, value;
    // Popped from the last field read to the first.
    const bool hasValue = PopField(L, value);
    const bool hasName = PopField(L, name);
    const bool hasKey = PopField(L, key);
    const bool hasFamily = PopField(L, columnFamily);
    const bool isSuper = PopField(L, superColumn);
    lua_pop(L, 1);
    if (!hasFamily) throw ColmoraException("missing column family");
    if (!hasKey) throw ColmoraException("missing column key");
    if (!hasName) throw ColmoraException("missing column name");
    if (!hasValue) throw ColmoraException("missing column value");
    if (isSuper)
      superColumns.push_back({std::move(columnFamily), std::move(key), std::move(superColumn), std::move(name),
                              std::move(value)});
    else
      columns.push_back({std::move(columnFamily), std::move(key), std::move(name), std::move(value)});
  }
  lua_settop(L, inserts);
  m_client->batchInsert(columns, superColumns, level);
  return 0;
}

// RemoveColumn(key, family [, column [, superColumn [, level]]]): with
// neither name the whole row goes.
int CCassandraConnection::RemoveColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  cass::ColumnPath path;
  path.column_family = LuaGate::checkstring(L, 3);
  if (!lua_isnoneornil(L, 4)) path.__set_column(CastLuaType(L, 4));
  if (!lua_isnoneornil(L, 5)) path.__set_super_column(CastLuaType(L, 5));
  const ConsistencyLevel level = LevelAt(L, 6, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->remove(key, path, level);
  return 0;
}

int CCassandraConnection::RemoveSuperColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  cass::ColumnPath path;
  path.column_family = LuaGate::checkstring(L, 3);
  path.__set_super_column(CastLuaType(L, 4));
  const ConsistencyLevel level = LevelAt(L, 5, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->remove(key, path, level);
  return 0;
}

// The level is read only after an explicit increment.
int CCassandraConnection::IncrementColumnCounter(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = LuaGate::checkstring(L, 3);
  const std::string column = CastLuaType(L, 4);
  const int64_t increment = IncrementAt(L, 5);
  const ConsistencyLevel level =
      lua_type(L, 5) == LUA_TNUMBER ? LevelAt(L, 6, WRITE_DEFAULT_CONSISTENCY_LEVEL) : WRITE_DEFAULT_CONSISTENCY_LEVEL;
  m_client->incrementCounter(key, columnFamily, column, increment, level);
  return 0;
}

int CCassandraConnection::IncrementSuperColumnCounter(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = CastLuaType(L, 3);
  const std::string superColumn = CastLuaType(L, 4);
  const std::string column = CastLuaType(L, 5);
  const int64_t increment = IncrementAt(L, 6);
  const ConsistencyLevel level =
      lua_type(L, 6) == LUA_TNUMBER ? LevelAt(L, 7, WRITE_DEFAULT_CONSISTENCY_LEVEL) : WRITE_DEFAULT_CONSISTENCY_LEVEL;
  m_client->incrementCounter(key, columnFamily, superColumn, column, increment, level);
  return 0;
}

// (key, family, column [, level]) or (key, family, superColumn, column [, level]),
// told apart as in GetColumn.
int CCassandraConnection::GetCounterValue(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = LuaGate::checkstring(L, 3);
  std::string superColumn;
  std::string column = CastLuaType(L, 4);
  ConsistencyLevel level = READ_DEFAULT_CONSISTENCY_LEVEL;
  if (lua_type(L, 5) == LUA_TNUMBER) {
    level = LevelAt(L, 5, level);
  } else if (!lua_isnoneornil(L, 5)) {
    superColumn.swap(column);
    column = CastLuaType(L, 5);
    level = LevelAt(L, 6, level);
  }
  int64_t value = 0;
  try {
    value = m_client->getCounterValue(key, columnFamily, superColumn, column, level);
  } catch (const libcassandra::NotFoundException&) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushnumber(L, static_cast<lua_Number>(value));
  return 1;
}

// RemoveColumnCounter(key, family, column) or (key, family, superColumn,
// column): unlike RemoveColumn, the super column comes first.
int CCassandraConnection::RemoveColumnCounter(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  cass::ColumnPath path;
  path.column_family = LuaGate::checkstring(L, 3);
  if (!lua_isnoneornil(L, 4)) {
    if (!lua_isnoneornil(L, 5)) {
      path.__set_super_column(CastLuaType(L, 4));
      path.__set_column(CastLuaType(L, 5));
    } else {
      path.__set_column(CastLuaType(L, 4));
    }
  }
  const ConsistencyLevel level = LevelAt(L, 6, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->removeCounter(key, path, level);
  return 0;
}

int CCassandraConnection::Truncate(lua_State* L) {
  m_client->truncate(CastLuaType(L, 2));
  return 0;
}

}  // namespace Colmora
