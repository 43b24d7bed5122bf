// The read methods. Every argument is read and checked before the one
// library call, so a failed check sends nothing; NotFoundException from the
// library becomes nil (GetCount: 0), any other failure a Lua error.
#include "CassandraConnection.h"

#include "common/ColmoraException.h"
#include "common/Conversion.h"
#include "query/IndexQueryParser.h"
#include "results/Column.h"
#include "results/Composite.h"
#include "results/RangeSlices.h"
#include "results/SuperColumn.h"

#include <libcassandra/exceptions.h>
#include <libcassandra/util.h>

namespace Colmora {

namespace cass = org::apache::cassandra;

namespace {

// Runs the library call; false when it finds nothing.
template <class Call>
bool Found(Call&& call) {
  try {
    call();
    return true;
  } catch (const libcassandra::NotFoundException&) {
    return false;
  }
}

int PushNil(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

// A count argument: a number or numeric text (the bridge's check), clamped to 32 bits.
int32_t CountAt(lua_State* L, int position) { return ToClampedInt32(LuaGate::checknumber(L, position)); }

// The parent for a super column name that may be empty (standard families).
cass::ColumnParent Parent(const std::string& columnFamily, const std::string& superColumn) {
  cass::ColumnParent parent;
  parent.column_family = columnFamily;
  if (!superColumn.empty()) parent.__set_super_column(superColumn);
  return parent;
}

// The arguments of the range reads: family, super column, start and end keys
// (at 2 to 5), the predicate table at 6, the count at 7 and the level at 8.
struct RangeArguments {
  cass::ColumnParent parent;
  cass::SlicePredicate predicate;
  std::string startKey;
  std::string endKey;
  int32_t count = 0;
  CCassandraConnection::ConsistencyLevel level;
};

RangeArguments ReadRangeArguments(lua_State* L) {
  const std::string columnFamily = BytesAt(L, 2);
  const std::string superColumn = CastLuaType(L, 3);
  RangeArguments range;
  range.startKey = CastLuaType(L, 4);
  range.endKey = CastLuaType(L, 5);
  LuaGate::checktype(L, 6, LUA_TTABLE);
  range.predicate = CCassandraConnection::ParsePredicate(L, 6);
  range.count = CountAt(L, 7);
  range.level = CCassandraConnection::LevelAt(L, 8, CCassandraConnection::READ_DEFAULT_CONSISTENCY_LEVEL);
  range.parent = Parent(columnFamily, superColumn);
  return range;
}

}  // namespace

bool CCassandraConnection::ReadOneColumn(lua_State* L, cass::Column& column) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
  const std::string name = CastLuaType(L, 4);
  const ConsistencyLevel level = LevelAt(L, 5, READ_DEFAULT_CONSISTENCY_LEVEL);
  return Found([&] { column = m_client->getColumn(key, columnFamily, "", name, level); });
}

int CCassandraConnection::GetColumnValue(lua_State* L) {
  cass::Column column;
  if (!ReadOneColumn(L, column)) return PushNil(L);
  lua_pushlstring(L, column.value.data(), column.value.size());
  return 1;
}

int CCassandraConnection::GetColumnValueAsNumber(lua_State* L) {
  cass::Column column;
  if (!ReadOneColumn(L, column)) return PushNil(L);
  lua_pushnumber(L, static_cast<lua_Number>(libcassandra::deserializeLong(column.value)));
  return 1;
}

int CCassandraConnection::GetColumnValueAsComposite(lua_State* L) {
  cass::Column column;
  if (!ReadOneColumn(L, column)) return PushNil(L);
  CComposite::PushNew(L, column.value);
  return 1;
}

// (key, family, column [, level]) or (key, family, superColumn, column [, level]):
// a number or nothing at 5 means the first shape.
int CCassandraConnection::GetColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
  std::string superColumn;
  std::string name = CastLuaType(L, 4);
  ConsistencyLevel level = READ_DEFAULT_CONSISTENCY_LEVEL;
  if (lua_type(L, 5) == LUA_TNUMBER) {
    level = LevelAt(L, 5, level);
  } else if (!lua_isnoneornil(L, 5)) {
    superColumn.swap(name);
    name = CastLuaType(L, 5);
    level = LevelAt(L, 6, level);
  }
  cass::Column column;
  if (!Found([&] { column = m_client->getColumn(key, columnFamily, superColumn, name, level); }))
    return PushNil(L);
  CColumn::PushNew(L, std::move(column));
  return 1;
}

int CCassandraConnection::GetSuperColumn(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
  const std::string superColumn = CastLuaType(L, 4);
  const ConsistencyLevel level = LevelAt(L, 5, READ_DEFAULT_CONSISTENCY_LEVEL);
  cass::SuperColumn found;
  if (!Found([&] { found = m_client->getSuperColumn(key, columnFamily, superColumn, level); })) return PushNil(L);
  SuperColumn::PushNew(L, std::move(found));
  return 1;
}

// GetSliceNames and GetSliceRange differ only in the library call's name: the
// predicate itself says whether it names columns or a range.
int CCassandraConnection::GetSlice(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
  const std::string superColumn = CastLuaType(L, 4);
  LuaGate::checktype(L, 5, LUA_TTABLE);
  const ConsistencyLevel level = LevelAt(L, 6, READ_DEFAULT_CONSISTENCY_LEVEL);
  const cass::SlicePredicate predicate = ParsePredicate(L, 5);
  const cass::ColumnParent parent = Parent(columnFamily, superColumn);
  std::vector<cass::Column> columns;
  if (!Found([&] { columns = m_client->getSliceRange(key, parent, predicate, level); })) return PushNil(L);
  PushColumnsInStack(L, std::move(columns));
  return 1;
}

int CCassandraConnection::GetSliceNames(lua_State* L) { return GetSlice(L); }
int CCassandraConnection::GetSliceRange(lua_State* L) { return GetSlice(L); }

// Row keys are decoded as numbers when the start key is a Lua number (a text
// key such as "100" is sent as text, so its rows keep text keys); a boolean
// at 9 overrides that.
int CCassandraConnection::GetRangeSlices(lua_State* L) {
  bool numberKeys = lua_type(L, 4) == LUA_TNUMBER;
  if (lua_type(L, 9) == LUA_TBOOLEAN) numberKeys = lua_toboolean(L, 9) != 0;
  const RangeArguments range = ReadRangeArguments(L);
  libcassandra::RangeSliceRows rows;
  if (!Found([&] {
        rows = m_client->getRangeSlice(range.parent, range.predicate, range.startKey, range.endKey, range.count,
                                       range.level);
      }))
    return PushNil(L);
  RangeSlices* slices = RangeSlices::Construct(L, true);
  slices->SetData(std::move(rows));
  slices->SetNumberKeys(numberKeys);
  return 1;
}

int CCassandraConnection::GetSuperRangeSlices(lua_State* L) {
  const RangeArguments range = ReadRangeArguments(L);
  libcassandra::SuperRangeSliceRows rows;
  if (!Found([&] {
        rows = m_client->getSuperRangeSlice(range.parent, range.predicate, range.startKey, range.endKey,
                                            range.count, range.level);
      }))
    return PushNil(L);
  SuperRangeSlices::Construct(L, true)->SetData(std::move(rows));
  return 1;
}

// Counts with the level DEFAULT, which the library resolves to its read default.
int CCassandraConnection::GetCount(lua_State* L) {
  const std::string key = CastLuaType(L, 2);
  const std::string columnFamily = BytesAt(L, 3);
  const int superType = lua_type(L, 4);
  const std::string superColumn =
      superType == LUA_TSTRING || superType == LUA_TNUMBER ? CastLuaType(L, 4) : std::string();
  cass::SliceRange range;
  range.start = CastLuaType(L, 5);
  range.finish = CastLuaType(L, 6);
  range.count = CountAt(L, 7);
  range.reversed = false;
  cass::SlicePredicate predicate;
  predicate.__set_slice_range(range);
  const cass::ColumnParent parent = Parent(columnFamily, superColumn);
  int32_t count = 0;
  Found([&] {
    count = m_client->getCount(key, parent, predicate, org::apache::cassandra::ConsistencyLevel::DEFAULT);
  });
  lua_pushnumber(L, count);
  return 1;
}

int CCassandraConnection::GetIndexedRangeSlices(lua_State* L) {
  const std::string columnFamily = BytesAt(L, 2);
  const std::string queryText = BytesAt(L, 3);
  LuaGate::checktype(L, 4, LUA_TTABLE);
  const cass::SlicePredicate predicate = ParsePredicate(L, 4);
  if (lua_type(L, 5) != LUA_TSTRING) throw ColmoraException("Invalid start key");
  const std::string startKey = BytesAt(L, 5);
  if (lua_type(L, 6) != LUA_TNUMBER) throw ColmoraException("count must be a number");
  const int32_t count = ToClampedInt32(lua_tonumber(L, 6));
  const ConsistencyLevel level = LevelAt(L, 7, READ_DEFAULT_CONSISTENCY_LEVEL);

  std::unique_ptr<libcassandra::IndexedSlicesQuery> query = IndexQueryParser::parse(queryText);
  query->setColumnFamily(columnFamily);
  if (count != -1) query->setRowCount(count);
  query->setColumns(predicate.column_names);
  // With column names, the range keeps the record's defaults.
  const cass::SliceRange& range = predicate.slice_range;
  query->setRange(range.start, range.finish, range.reversed, range.count);
  query->setConsistencyLevel(level);
  query->setStartKey(startKey);

  libcassandra::RangeSliceRows rows;
  if (!Found([&] { rows = m_client->getIndexedSlices(*query); })) return PushNil(L);
  RangeSlices::Construct(L, true)->SetData(std::move(rows));
  return 1;
}

}  // namespace Colmora
