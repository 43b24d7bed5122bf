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

const int BATCH_FIELDS = 5;

// Runs under lua_pcall with the insert table at 1: every entry is read (its
// fields with ordinary indexing, so metamethods run) and checked, in the
// table's traversal order, before anything is converted. Returns a flat array
// of BATCH_FIELDS values per entry (super_column, column_family, column_key,
// column_name, column_value) and the number of entries. Holds no C++ object,
// so its errors may pass; each carries the call's message.
int ReadBatchEntries(lua_State* L) {
  static const char* const s_fields[BATCH_FIELDS] = {"super_column", "column_family", "column_key", "column_name",
                                                      "column_value"};
  static const char* const s_missing[BATCH_FIELDS] = {nullptr, "missing column family", "missing column key",
                                                      "missing column name", "missing column value"};
  const int count = PushValues(L, 1);
  const int entries = lua_gettop(L);
  lua_createtable(L, count * BATCH_FIELDS, 0);
  const int fields = lua_gettop(L);
  for (const char* name : s_fields) lua_pushstring(L, name);  // the keys, interned once
  const int keys = fields + 1;
  for (int i = 0; i < count; ++i) {
    lua_rawgeti(L, entries, i + 1);
    const int entry = lua_gettop(L);
    if (!lua_istable(L, entry)) {
      lua_pushstring(L, "insert table is invalid (a table inside a table)");
      return lua_error(L);
    }
    for (int f = 0; f < BATCH_FIELDS; ++f) {
      lua_pushvalue(L, keys + f);
      lua_gettable(L, entry);
    }
    for (int f = BATCH_FIELDS - 1; f >= 0; --f) lua_rawseti(L, fields, i * BATCH_FIELDS + f + 1);
    for (int f = 1; f < BATCH_FIELDS; ++f) {
      lua_rawgeti(L, fields, i * BATCH_FIELDS + f + 1);
      const int type = lua_type(L, -1);
      if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        lua_pushstring(L, s_missing[f]);
        return lua_error(L);
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pushvalue(L, fields);
  lua_pushinteger(L, count);
  return 2;
}

// Field f of entry i of the array at `fields`: converted when present.
bool BatchField(lua_State* L, int fields, int i, int f, std::string& value) {
  lua_rawgeti(L, fields, i * BATCH_FIELDS + f + 1);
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
  const std::string columnFamily = BytesAt(L, 3);
  const std::string column = CastLuaType(L, 4);
  const std::string value = CastLuaType(L, 5);
  const ConsistencyLevel level = LevelAt(L, 6, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->insertColumn(key, columnFamily, "", column, value, level, 0);
  return 0;
}

// The size at 6 is not read: it only moves the level to 7.
int CCassandraConnection::InsertColumnWithSize(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
  const std::string column = CastLuaType(L, 4);
  const std::string value = CastLuaType(L, 5);
  const ConsistencyLevel level = LevelAt(L, 7, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->insertColumn(key, columnFamily, "", column, value, level, 0);
  return 0;
}

int CCassandraConnection::InsertSuperColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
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
  const std::string columnFamily = BytesAt(L, 3);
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

  lua_pushcfunction(L, ReadBatchEntries);
  lua_pushvalue(L, inserts);
  if (lua_pcall(L, 1, 2, 0) != 0) {
    const char* text = lua_tostring(L, -1);
    std::string message = text ? text : "error object is not a string";
    lua_settop(L, inserts);
    throw ColmoraException(message);
  }
  const int count = static_cast<int>(lua_tointeger(L, -1));
  const int fields = lua_gettop(L) - 1;

  std::vector<libcassandra::Cassandra::ColumnInsertData> columns;
  std::vector<libcassandra::Cassandra::SuperColumnInsertData> superColumns;
  columns.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string superColumn, columnFamily, key, name, value;
    const bool isSuper = BatchField(L, fields, i, 0, superColumn);
    BatchField(L, fields, i, 1, columnFamily);
    BatchField(L, fields, i, 2, key);
    BatchField(L, fields, i, 3, name);
    BatchField(L, fields, i, 4, value);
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
  path.column_family = BytesAt(L, 3);
  if (!lua_isnoneornil(L, 4)) path.__set_column(CastLuaType(L, 4));
  if (!lua_isnoneornil(L, 5)) path.__set_super_column(CastLuaType(L, 5));
  const ConsistencyLevel level = LevelAt(L, 6, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->remove(key, path, level);
  return 0;
}

int CCassandraConnection::RemoveSuperColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  cass::ColumnPath path;
  path.column_family = BytesAt(L, 3);
  path.__set_super_column(CastLuaType(L, 4));
  const ConsistencyLevel level = LevelAt(L, 5, WRITE_DEFAULT_CONSISTENCY_LEVEL);
  m_client->remove(key, path, level);
  return 0;
}

// The level is read only after an explicit increment.
int CCassandraConnection::IncrementColumnCounter(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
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
  const std::string columnFamily = BytesAt(L, 3);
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
  path.column_family = BytesAt(L, 3);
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
