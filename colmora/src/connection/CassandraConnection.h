// The Lua class "CassandraConnection": one keyspace of a Cassandra cluster
// through a client borrowed from one of the module's named pools.
//
//   local conn = colmora.CassandraConnection(nil, "Agent")        -- default pool
//   local conn = colmora.CassandraConnection(nil, "Agent", "reports")
//
// The first argument after the class is ignored. Keys, names and values are
// converted by CastLuaType (a number is a LongType integer, a string its
// bytes); levels are optional numbers 1 to 8 (ColmoraException "Invalid
// Consistency level" otherwise), anything that is not a number meaning the
// read or write default. Reads give nil (GetCount 0) when nothing is found.
// Reads, writes and schema changes are in ConnectionReads.cpp,
// ConnectionWrites.cpp and ConnectionSchema.cpp.
//
// Pools are process-wide and live to the end of the process; a connection
// belongs to the Lua state that made it and takes no lock.
#pragma once

#include <cassandra_thrift/cassandra_types.h>
#include <libcassandra/cassandra.h>
#include <libcassandra/definitions.h>
#include <luagate.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Colmora {

class CCassandraConnection : public LuaGate::RawObjectWithProperties<CCassandraConnection, false> {
public:
  typedef org::apache::cassandra::ConsistencyLevel::type ConsistencyLevel;

  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  static const ConsistencyLevel READ_DEFAULT_CONSISTENCY_LEVEL;
  static const ConsistencyLevel WRITE_DEFAULT_CONSISTENCY_LEVEL;

  // Keyspace: text at 2; pool name at 3 (absent or nil: the default pool).
  explicit CCassandraConnection(lua_State* L);
  CCassandraConnection(const CCassandraConnection&) = default;
  CCassandraConnection& operator=(const CCassandraConnection&) = default;

  void SetNativeClient(std::shared_ptr<libcassandra::Cassandra> client) { m_client = std::move(client); }
  std::shared_ptr<libcassandra::Cassandra> GetNativeClient() const { return m_client; }

  // Pools, each call under s_poolsMutex.
  static void InitPool(const std::string& poolName);
  static void SeedPool(const std::string& poolName, const std::string& host, int port);
  static std::shared_ptr<libcassandra::Cassandra> CreateClient(const std::string& poolName,
                                                               const std::string& keyspace);

  static bool IsValidConsistencyLevel(lua_Integer level) { return level >= 1 && level <= 8; }
  static ConsistencyLevel Translate(lua_Integer level);
  // The optional level at `position`: `fallback` unless it is a number.
  static ConsistencyLevel LevelAt(lua_State* L, int position, ConsistencyLevel fallback);

  // The predicate table at `position`: {column_names = {...}} or
  // {slice_range = {start, finish, reversed (default true), count (default 100)}}.
  static org::apache::cassandra::SlicePredicate ParsePredicate(lua_State* L, int position);

  int GetClusterName(lua_State* L);
  int GetServerVersion(lua_State* L);
  int GetCurrentKeyspaceName(lua_State* L);
  int Close(lua_State* L);

  int GetSliceNames(lua_State* L);
  int GetSliceRange(lua_State* L);
  int GetRangeSlices(lua_State* L);
  int GetSuperRangeSlices(lua_State* L);
  int GetColumnValue(lua_State* L);
  int GetColumnValueAsNumber(lua_State* L);
  int GetColumnValueAsComposite(lua_State* L);
  int GetColumn(lua_State* L);
  int GetSuperColumn(lua_State* L);
  int GetCount(lua_State* L);
  int GetIndexedRangeSlices(lua_State* L);

  int InsertColumn(lua_State* L);
  int InsertColumnWithSize(lua_State* L);
  int InsertSuperColumn(lua_State* L);
  int InsertSuperColumnWithSize(lua_State* L);
  int BatchInsert(lua_State* L);
  int RemoveColumn(lua_State* L);
  int RemoveSuperColumn(lua_State* L);
  int IncrementColumnCounter(lua_State* L);
  int IncrementSuperColumnCounter(lua_State* L);
  int GetCounterValue(lua_State* L);
  int RemoveColumnCounter(lua_State* L);
  int Truncate(lua_State* L);

  // The keyspace table {strategy_class, strategy_options} and the column
  // family table (column_type, comparator_type, ..., column_metadata) into
  // the definition.
  static void ParseKeyspaceDefinition(lua_State* L, int position, libcassandra::KeyspaceDefinition& definition);
  static void ParseColumnFamilyDefinition(lua_State* L, int position,
                                          libcassandra::ColumnFamilyDefinition& definition);

  int DescribeKeyspaces(lua_State* L);
  int CreateKeyspace(lua_State* L);
  int UpdateKeyspace(lua_State* L);
  int DropKeyspace(lua_State* L);
  int CreateColumnFamily(lua_State* L);
  int UpdateColumnFamily(lua_State* L);
  int DropColumnFamily(lua_State* L);

private:
  // Reads key, column family and column (at 2, 3, 4) and the level at 5;
  // false when the column is not found.
  bool ReadOneColumn(lua_State* L, org::apache::cassandra::Column& column);
  int GetSlice(lua_State* L);

  std::shared_ptr<libcassandra::Cassandra> m_client;
  std::string m_keyspace;

  static std::map<std::string, std::shared_ptr<libcassandra::CassandraPool>> s_pools;
  static std::recursive_mutex s_poolsMutex;
};

}  // namespace Colmora
