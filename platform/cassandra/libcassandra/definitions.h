// Schema definitions as the client hands them to and gets them from the
// cluster: a keyspace, its column families and their column metadata.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <cassandra_thrift/cassandra_types.h>

namespace libcassandra {

// Index settings live in three members. getIndexType returns KEYS on a fresh object even though no
// index was requested, so test isIndexTypeSet before giving that value any meaning.
class ColumnDefinition {
public:
  ColumnDefinition() = default;
  explicit ColumnDefinition(const org::apache::cassandra::ColumnDef& def);
  org::apache::cassandra::ColumnDef toThrift() const;

  const std::string& getName() const { return name; }
  const std::string& getValidationClass() const { return validation_class; }
  org::apache::cassandra::IndexType::type getIndexType() const { return index_type; }
  bool isIndexTypeSet() const { return index_type_set; }
  const std::string& getIndexName() const { return index_name; }

  void setName(const std::string& value) { name = value; }
  void setValidationClass(const std::string& value) { validation_class = value; }
  void setIndexType(org::apache::cassandra::IndexType::type value);
  // Casts without a range check, so the caller must pass a number that names an IndexType. Going
  // through the enum overload keeps one place where the type is recorded.
  void setIndexType(int value) { setIndexType(static_cast<org::apache::cassandra::IndexType::type>(value)); }
  void setIndexName(const std::string& value) { index_name = value; }

private:
  std::string name;
  std::string validation_class = "BytesType";
  org::apache::cassandra::IndexType::type index_type = org::apache::cassandra::IndexType::KEYS;
  // Starts false, which marks the KEYS default above as a placeholder and not a choice.
  bool index_type_set = false;
  std::string index_name;
};

// A plain value object: setters store what they are given without checking it or comparing it with
// other fields, so setting a minimum compaction threshold above the maximum is not noticed here.
// String and list getters return references into the object, which must outlive them.
class ColumnFamilyDefinition {
public:
  ColumnFamilyDefinition() = default;
  explicit ColumnFamilyDefinition(const org::apache::cassandra::CfDef& def);
  org::apache::cassandra::CfDef toThrift() const;

  const std::string& getKeyspaceName() const { return keyspace_name; }
  const std::string& getName() const { return name; }
  const std::string& getColumnType() const { return column_type; }
  const std::string& getComparatorType() const { return comparator_type; }
  const std::string& getSubComparatorType() const { return subcomparator_type; }
  const std::string& getComment() const { return comment; }
  double getReadRepairChance() const { return read_repair_chance; }
  int32_t getGcGraceSeconds() const { return gc_grace_seconds; }
  const std::string& getDefaultValidationClass() const { return default_validation_class; }
  // No setter pairs with this getter, so a definition built from the default constructor keeps 0.
  int32_t getId() const { return id; }
  int32_t getMinCompactionThreshold() const { return min_compaction_threshold; }
  int32_t getMaxCompactionThreshold() const { return max_compaction_threshold; }
  bool getReplicateOnWrite() const { return replicate_on_write; }
  const std::string& getKeyValidationClass() const { return key_validation_class; }
  const std::string& getKeyAlias() const { return key_alias; }
  const std::vector<ColumnDefinition>& getColumnMetadata() const { return column_metadata; }

  void setKeyspaceName(const std::string& value) { keyspace_name = value; }
  void setName(const std::string& value) { name = value; }
  void setColumnType(const std::string& value) { column_type = value; }
  void setComparatorType(const std::string& value) { comparator_type = value; }
  void setSubComparatorType(const std::string& value) { subcomparator_type = value; }
  void setComment(const std::string& value) { comment = value; }
  void setReadRepairChance(double value) { read_repair_chance = value; }
  void setGcGraceSeconds(int32_t value) { gc_grace_seconds = value; }
  void setDefaultValidationClass(const std::string& value) { default_validation_class = value; }
  void setMinCompactionThreshold(int32_t value) { min_compaction_threshold = value; }
  void setMaxCompactionThreshold(int32_t value) { max_compaction_threshold = value; }
  void setReplicateOnWrite(bool value) { replicate_on_write = value; }
  void setKeyValidationClass(const std::string& value) { key_validation_class = value; }
  void setKeyAlias(const std::string& value) { key_alias = value; }
  // Replaces the whole list. To add one column, copy the current list, append to the copy and set
  // it back.
  void setColumnMetadata(const std::vector<ColumnDefinition>& value) { column_metadata = value; }

private:
  std::string keyspace_name;
  std::string name;
  // The other Cassandra kind is "Super", whose columns are grouped under super column names.
  std::string column_type = "Standard";
  std::string comparator_type = "BytesType";
  // Orders the names inside a super column. It stays empty by default because a Standard family
  // has no second level of names.
  std::string subcomparator_type;
  std::string comment;
  // A probability from 0.0 to 1.0; the default asks for no read repair by chance.
  double read_repair_chance = 0.0;
  // 864000 seconds is 10 days (10 x 86400). Cassandra keeps deletion markers this long, so that a
  // replica that was down can still learn of a delete.
  int32_t gc_grace_seconds = 864000;
  std::string default_validation_class = "BytesType";
  int32_t id = 0;  // given by the cluster
  // Together with the maximum below, bounds how many SSTables a minor compaction takes: at least 4
  // and at most 32.
  int32_t min_compaction_threshold = 4;
  int32_t max_compaction_threshold = 32;
  // Matters for counter families, where it makes a write reach the other replicas.
  bool replicate_on_write = true;
  std::string key_validation_class = "BytesType";
  std::string key_alias;
  std::vector<ColumnDefinition> column_metadata;
};

// Owns copies of its column families. Each of them carries its own keyspace name, which neither
// setName nor setColumnFamilies updates, so a caller who renames a keyspace must set the name on
// the families too.
class KeyspaceDefinition {
public:
  KeyspaceDefinition() = default;
  // Leaves the other members at their defaults: SimpleStrategy, no options, no families, durable
  // writes on. It is explicit so that a bare string does not silently turn into a definition.
  explicit KeyspaceDefinition(const std::string& keyspaceName) : name(keyspaceName) {}
  explicit KeyspaceDefinition(const org::apache::cassandra::KsDef& def);
  org::apache::cassandra::KsDef toThrift() const;

  const std::string& getName() const { return name; }
  const std::string& getStrategyClass() const { return strategy_class; }
  const std::map<std::string, std::string>& getStrategyOptions() const { return strategy_options; }
  const std::vector<ColumnFamilyDefinition>& getColumnFamilies() const { return col_family_defs; }
  bool getDurableWrites() const { return durable_writes; }

  void setName(const std::string& value) { name = value; }
  void setStrategyClass(const std::string& value) { strategy_class = value; }
  void setStrategyOptions(const std::map<std::string, std::string>& value) { strategy_options = value; }
  void setColumnFamilies(const std::vector<ColumnFamilyDefinition>& value) { col_family_defs = value; }
  void setDurableWrites(bool value) { durable_writes = value; }

private:
  std::string name;
  std::string strategy_class = "org.apache.cassandra.locator.SimpleStrategy";
  // Arguments for the strategy class, such as replication_factor for SimpleStrategy. Starts empty,
  // and the setter replaces the map instead of merging into it.
  std::map<std::string, std::string> strategy_options;
  std::vector<ColumnFamilyDefinition> col_family_defs;
  // When false, Cassandra skips the commit log for this keyspace, so a crash can lose recent
  // writes.
  bool durable_writes = true;
};

}  // namespace libcassandra
