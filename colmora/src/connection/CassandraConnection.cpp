/*
 * Binds the names Lua calls to member functions and holds what the methods share: the default
 * levels, the reading of an optional level argument, and the client chosen at construction. The
 * constructor stores the client in m_client, and the small methods at the end forward to it. A
 * level argument passes through LevelAt, which checks it, and then Translate, which makes it the
 * library's type. Each method returns the number of results it has pushed for Lua.
 */
#include "CassandraConnection.h"

#include "common/ColmoraException.h"
#include "common/Conversion.h"

#include <libcassandra/util.h>

namespace Colmora {

const char CCassandraConnection::className[] = "CassandraConnection";
// The pair of null pointers ends the list, so a new method goes before it.
const CCassandraConnection::RegType CCassandraConnection::methods[] = {
    {"GetClusterName", &CCassandraConnection::GetClusterName},
    {"GetServerVersion", &CCassandraConnection::GetServerVersion},
    {"GetCurrentKeyspaceName", &CCassandraConnection::GetCurrentKeyspaceName},
    {"DescribeKeyspaces", &CCassandraConnection::DescribeKeyspaces},
    {"InsertColumn", &CCassandraConnection::InsertColumn},
    {"InsertColumnWithSize", &CCassandraConnection::InsertColumnWithSize},
    {"InsertSuperColumn", &CCassandraConnection::InsertSuperColumn},
    {"InsertSuperColumnWithSize", &CCassandraConnection::InsertSuperColumnWithSize},
    {"BatchInsert", &CCassandraConnection::BatchInsert},
    {"GetSliceNames", &CCassandraConnection::GetSliceNames},
    {"GetSliceRange", &CCassandraConnection::GetSliceRange},
    {"GetRangeSlices", &CCassandraConnection::GetRangeSlices},
    {"GetSuperRangeSlices", &CCassandraConnection::GetSuperRangeSlices},
    {"GetColumnValue", &CCassandraConnection::GetColumnValue},
    {"GetColumnValueAsNumber", &CCassandraConnection::GetColumnValueAsNumber},
    {"GetColumnValueAsComposite", &CCassandraConnection::GetColumnValueAsComposite},
    {"GetColumn", &CCassandraConnection::GetColumn},
    {"GetSuperColumn", &CCassandraConnection::GetSuperColumn},
    {"GetCount", &CCassandraConnection::GetCount},
    {"GetIndexedRangeSlices", &CCassandraConnection::GetIndexedRangeSlices},
    {"RemoveColumn", &CCassandraConnection::RemoveColumn},
    {"RemoveSuperColumn", &CCassandraConnection::RemoveSuperColumn},
    {"CreateKeyspace", &CCassandraConnection::CreateKeyspace},
    {"UpdateKeyspace", &CCassandraConnection::UpdateKeyspace},
    {"DropKeyspace", &CCassandraConnection::DropKeyspace},
    {"CreateColumnFamily", &CCassandraConnection::CreateColumnFamily},
    {"UpdateColumnFamily", &CCassandraConnection::UpdateColumnFamily},
    {"DropColumnFamily", &CCassandraConnection::DropColumnFamily},
    {"IncrementColumnCounter", &CCassandraConnection::IncrementColumnCounter},
    {"IncrementSuperColumnCounter", &CCassandraConnection::IncrementSuperColumnCounter},
    {"GetCounterValue", &CCassandraConnection::GetCounterValue},
    {"RemoveColumnCounter", &CCassandraConnection::RemoveColumnCounter},
    {"Truncate", &CCassandraConnection::Truncate},
    {"Close", &CCassandraConnection::Close},
    {nullptr, nullptr}};
const CCassandraConnection::RegType CCassandraConnection::getters[] = {{nullptr, nullptr}};
const CCassandraConnection::RegType CCassandraConnection::setters[] = {{nullptr, nullptr}};

// Fixed when the library is loaded.
const CCassandraConnection::ConsistencyLevel CCassandraConnection::READ_DEFAULT_CONSISTENCY_LEVEL =
    libcassandra::get_default_read_consistency_level();
const CCassandraConnection::ConsistencyLevel CCassandraConnection::WRITE_DEFAULT_CONSISTENCY_LEVEL =
    libcassandra::get_default_write_consistency_level();

// The keyspace is read as text, so a number 12 names the keyspace "12". The client is made in the
// body because it needs the pool name first.
CCassandraConnection::CCassandraConnection(lua_State* L) : m_keyspace(BytesAt(L, 2)) {
  // The empty name stands for the default pool. Unlike the keyspace, a number here becomes eight
  // bytes, so pool 1 and pool "1" are two different pools.
  const std::string poolName = lua_isnoneornil(L, 3) ? std::string() : CastLuaType(L, 3);
  // CreateClient adds the pool if the name is new, so an unknown name is not refused at this
  // point.
  m_client = CreateClient(poolName, m_keyspace);
}

// Level 1 and anything outside 2 to 8 give ONE. Range errors are not reported here: LevelAt throws
// for them before it calls this.
CCassandraConnection::ConsistencyLevel CCassandraConnection::Translate(lua_Integer level) {
  return level >= 2 && level <= 8 ? static_cast<ConsistencyLevel>(level)
                                  : org::apache::cassandra::ConsistencyLevel::ONE;
}

CCassandraConnection::ConsistencyLevel CCassandraConnection::LevelAt(lua_State* L, int position,
                                                                     ConsistencyLevel fallback) {
  // Tests the type and not lua_isnumber, which also accepts numeric text: the string "2" gives the
  // fallback, not level 2.
  if (lua_type(L, position) != LUA_TNUMBER) return fallback;
  // 2.7 is taken as level 2 and 8.9 as 8. 0.5 passes the range test but truncates to 0, which
  // IsValidConsistencyLevel refuses. NaN fails both comparisons, so the negated test throws for
  // it.
  const lua_Number value = lua_tonumber(L, position);
  // Truncated as the Lua API's integer conversion does, after the range test
  // that keeps NaN and huge numbers out of the conversion.
  if (!(value > 0 && value < 9) || !IsValidConsistencyLevel(static_cast<lua_Integer>(value)))
    throw ColmoraException("Invalid Consistency level");
  return Translate(static_cast<lua_Integer>(value));
}

int CCassandraConnection::GetClusterName(lua_State* L) {
  // Lua copies the text during the call, so the temporary string may go at the end of the
  // statement. The copy ends at the first zero byte.
  lua_pushstring(L, m_client->getClusterName().c_str());
  return 1;
}

int CCassandraConnection::GetServerVersion(lua_State* L) {
  lua_pushstring(L, m_client->getServerVersion().c_str());
  return 1;
}

int CCassandraConnection::GetCurrentKeyspaceName(lua_State* L) {
  // Kept in a local so that the pointer and the length come from the same string. Pushing with the
  // length keeps zero bytes, which a keyspace name taken from Lua may hold.
  const std::string keyspace = m_client->getCurrentKeyspace();
  lua_pushlstring(L, keyspace.data(), keyspace.size());
  return 1;
}

int CCassandraConnection::Close(lua_State* L) {
  // m_client is kept, so the object still holds the same client after closing; nothing is returned
  // to Lua.
  m_client->close();
  return 0;
}

}  // namespace Colmora
