// The in-memory model behind the test server: keyspaces with their column
// families (standard, super and counter), rows in byte order of their keys
// (as a ByteOrderedPartitioner cluster keeps them), columns in comparator
// order, and Cassandra's checks and answers for every call the server takes.
// Refusals are the generated InvalidRequestException and NotFoundException.
// Every operation is atomic with respect to the others.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <cassandra_thrift/cassandra_types.h>

#include "DataType.h"

namespace memcassandra {

namespace cass = org::apache::cassandra;

// State nests in three levels: m_keyspaces holds a Keyspace by name, that holds each Family by
// name, and that holds each Row by key. The keyspace is an argument of the data calls, so no
// session is remembered here. The mutex member makes the class neither copyable nor movable, so
// users share one object by reference or pointer.
class CStore {
public:
  // Row key first, then column family name, as Thrift's batch_mutate sends it: {"k1": {"Users":
  // [m1, m2]}} puts two mutations on row k1 of Users.
  typedef std::map<std::string, std::map<std::string, std::vector<cass::Mutation>>> MutationMap;

  CStore();  // holds the "system" keyspace only

  // Data calls, in the keyspace the caller's session uses.
  cass::ColumnOrSuperColumn Get(const std::string& keyspace, const std::string& key, const cass::ColumnPath& path);
  std::vector<cass::ColumnOrSuperColumn> GetSlice(const std::string& keyspace, const std::string& key,
                                                  const cass::ColumnParent& parent,
                                                  const cass::SlicePredicate& predicate);
  int32_t GetCount(const std::string& keyspace, const std::string& key, const cass::ColumnParent& parent,
                   const cass::SlicePredicate& predicate);
  std::vector<cass::KeySlice> GetRangeSlices(const std::string& keyspace, const cass::ColumnParent& parent,
                                             const cass::SlicePredicate& predicate, const cass::KeyRange& range);
  std::vector<cass::KeySlice> GetIndexedSlices(const std::string& keyspace, const cass::ColumnParent& parent,
                                               const cass::IndexClause& clause,
                                               const cass::SlicePredicate& predicate);
  void Insert(const std::string& keyspace, const std::string& key, const cass::ColumnParent& parent,
              const cass::Column& column);
  void Add(const std::string& keyspace, const std::string& key, const cass::ColumnParent& parent,
           const cass::CounterColumn& column);
  void Remove(const std::string& keyspace, const std::string& key, const cass::ColumnPath& path, int64_t timestamp);
  void RemoveCounter(const std::string& keyspace, const std::string& key, const cass::ColumnPath& path);
  // Every mutation is checked before any is applied: a refused batch changes nothing.
  void BatchMutate(const std::string& keyspace, const MutationMap& mutations);
  void Truncate(const std::string& keyspace, const std::string& columnFamily);

  // Schema calls; the changes return the new schema version.
  bool HasKeyspace(const std::string& keyspace) const;
  // Results are returned by value, so they stay valid after the lock is released and the schema
  // changes.
  std::vector<cass::KsDef> DescribeKeyspaces() const;
  cass::KsDef DescribeKeyspace(const std::string& keyspace) const;  // NotFoundException
  std::string SchemaVersion() const;
  std::string AddKeyspace(const cass::KsDef& definition);
  std::string UpdateKeyspace(const cass::KsDef& definition);
  std::string DropKeyspace(const std::string& keyspace);
  std::string AddColumnFamily(const cass::CfDef& definition);
  std::string UpdateColumnFamily(const cass::CfDef& definition);
  std::string DropColumnFamily(const std::string& keyspace, const std::string& columnFamily);

private:
  // One cell type serves both plain and counter columns. The name is not stored here because it is
  // the map key, which is why FillColumn and FillCounter take it separately.
  struct Cell {
    std::string value;
    int64_t timestamp = 0;
    int64_t counter = 0;
    int32_t ttl = 0;
    int64_t expiresAt = 0;  // seconds since the epoch; 0 never
  };
  // Identity follows the comparator, not the bytes: two names of which neither sorts before the
  // other share one cell.
  typedef std::map<std::string, Cell, CNameLess> Cells;
  typedef std::map<std::string, Cells, CNameLess> SuperCells;
  // The comparators are raw pointers borrowed from the Family's shared_ptrs, so those type objects
  // must outlive the row. There is no default constructor, so rows[key] does not compile; a new
  // row has to be emplaced with its two types.
  struct Row {
    Row(const CDataType* comparator, const CDataType* subcomparator)
        : columns(CNameLess{comparator}), supers(CNameLess{comparator}), subcomparator(subcomparator) {}
    Cells columns;        // standard families
    SuperCells supers;    // super families
    // Kept because each new inner map in supers must be built with its own CNameLess on this type;
    // the outer map's comparator orders super column names only.
    const CDataType* subcomparator;
  };
  struct Family {
    cass::CfDef def;
    bool isSuper = false;
    bool isCounter = false;
    std::shared_ptr<const CDataType> comparator, subcomparator, defaultValidator;
    // Ordered by plain bytes, without CNameLess, so a lookup needs the exact bytes of the column
    // name.
    std::map<std::string, std::shared_ptr<const CDataType>> validators;  // by column name
    // std::string compares bytes as unsigned, so a key starting 0x80 sorts after one starting
    // 0x7f. Declared after the types its rows point to, the map is destroyed before them.
    std::map<std::string, Row> rows;
  };
  struct Keyspace {
    cass::KsDef def;  // without cf_defs, which come from families
    // Copying a Keyspace copies these pointers only, so both copies would see the same families
    // and rows.
    std::map<std::string, std::shared_ptr<Family>> families;
  };

  // The reference points into the shared maps, so the caller must hold m_mutex for as long as it
  // uses it.
  Family& FindFamily(const std::string& keyspace, const std::string& columnFamily);
  const Family& FindFamily(const std::string& keyspace, const std::string& columnFamily) const;
  Keyspace& FindKeyspace(const std::string& keyspace);
  const Keyspace& FindKeyspace(const std::string& keyspace) const;
  // Being const, it cannot add the family to the store or advance m_nextFamilyId; both are left to
  // the caller, so a refused definition changes nothing here.
  std::shared_ptr<Family> MakeFamily(const cass::CfDef& definition, const Keyspace* keyspace) const;
  static void CheckKeyspaceDefinition(const cass::KsDef& definition);
  std::string NewSchemaVersion();

  // Taking now as an argument lets one operation judge all its cells against the same instant.
  static bool IsLive(const Cell& cell, int64_t now);
  static bool IsLive(const Cells& cells, int64_t now);
  static const CDataType& NameType(const Family& family, bool inSuper);
  const CDataType& ValueType(const Family& family, const std::string& name) const;

  // The checks take the family as const, so they can all run before the first write.
  static void CheckKey(const std::string& key);
  static void CheckParent(const Family& family, const cass::ColumnParent& parent);
  static void CheckName(const CDataType& type, const std::string& name, const char* what);
  static void CheckPredicate(const Family& family, const cass::SlicePredicate& predicate, bool inSuper);
  void CheckColumn(const Family& family, const cass::Column& column, bool inSuper) const;
  void CheckMutation(const Family& family, const cass::Mutation& mutation) const;
  static void CheckExpressions(const Family& family, const std::vector<cass::IndexExpression>& expressions);

  // Works on either level, since a standard row's columns and a super column's contents are both
  // Cells.
  static void Write(Cells& cells, const cass::Column& column, int64_t now);
  void WriteColumn(Family& family, const std::string& key, const std::string* superColumn,
                   const cass::Column& column);
  void AddCounter(Family& family, const std::string& key, const std::string* superColumn,
                  const cass::CounterColumn& column);
  // The pointers stand for parts that a Thrift Deletion may leave out; null means not given.
  void Delete(Family& family, const std::string& key, const std::string* superColumn,
              const cass::SlicePredicate* predicate, const int64_t* timestamp);
  void ApplyMutation(Family& family, const std::string& key, const cass::Mutation& mutation);
  // Takes the key, not a Row, because erasing a row leaves references to it dangling; use none
  // obtained earlier after this call.
  static void DropEmpty(Family& family, const std::string& key);

  static void FillColumn(cass::Column& column, const std::string& name, const Cell& cell);
  static void FillCounter(cass::CounterColumn& counter, const std::string& name, const Cell& cell);
  std::vector<cass::ColumnOrSuperColumn> Slice(const Family& family, const Row& row,
                                               const cass::ColumnParent& parent,
                                               const cass::SlicePredicate& predicate, int64_t now) const;
  bool Matches(const Family& family, const Row& row, const std::vector<cass::IndexExpression>& expressions,
               int64_t now) const;

  // Mutable so that const calls can lock it. It is not recursive: a method holding it must not
  // call another that locks it.
  mutable std::shared_mutex m_mutex;
  std::map<std::string, Keyspace> m_keyspaces;
  std::string m_schemaVersion;
  int32_t m_nextFamilyId = 1000;
};

}  // namespace memcassandra
