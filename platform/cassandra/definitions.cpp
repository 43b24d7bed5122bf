/*
 * Converts schema definitions between the library's own structs and Thrift's, in both directions.
 * The conversions nest: a keyspace converts its families, and a family converts its columns.
 * Thrift writes an optional field only when its __isset flag is on, and plain assignment does not
 * turn that on, so outgoing optional fields go through the __set_ methods.
 */
#include "libcassandra/definitions.h"

namespace libcassandra {

namespace cass = org::apache::cassandra;

// The index type is copied even when the server left it out, so index_type means something only
// while index_type_set is true. An absent index name arrives as an empty string, which toThrift
// leaves out again.
ColumnDefinition::ColumnDefinition(const cass::ColumnDef& def)
    : name(def.name), validation_class(def.validation_class), index_type(def.index_type),
      index_type_set(def.__isset.index_type), index_name(def.index_name) {}

// Assigning index_type directly is not enough: without the flag, toThrift omits it.
void ColumnDefinition::setIndexType(cass::IndexType::type value) {
  index_type = value;
  index_type_set = true;
}

cass::ColumnDef ColumnDefinition::toThrift() const {
  cass::ColumnDef def;
  def.name = name;
  def.validation_class = validation_class;
  if (index_type_set) def.__set_index_type(index_type);
  if (!index_name.empty()) def.__set_index_name(index_name);
  return def;
}

// Fields the server leaves out keep this side's defaults.
ColumnFamilyDefinition::ColumnFamilyDefinition(const cass::CfDef& def) : keyspace_name(def.keyspace), name(def.name) {
  if (def.__isset.column_type) column_type = def.column_type;
  if (def.__isset.comparator_type) comparator_type = def.comparator_type;
  if (def.__isset.subcomparator_type) subcomparator_type = def.subcomparator_type;
  if (def.__isset.comment) comment = def.comment;
  if (def.__isset.read_repair_chance) read_repair_chance = def.read_repair_chance;
  if (def.__isset.gc_grace_seconds) gc_grace_seconds = def.gc_grace_seconds;
  if (def.__isset.default_validation_class) default_validation_class = def.default_validation_class;
  if (def.__isset.id) id = def.id;
  if (def.__isset.min_compaction_threshold) min_compaction_threshold = def.min_compaction_threshold;
  if (def.__isset.max_compaction_threshold) max_compaction_threshold = def.max_compaction_threshold;
  if (def.__isset.replicate_on_write) replicate_on_write = def.replicate_on_write;
  if (def.__isset.key_validation_class) key_validation_class = def.key_validation_class;
  if (def.__isset.key_alias) key_alias = def.key_alias;
  // Needs no __isset check, since an absent list is simply empty and adds nothing.
  for (const cass::ColumnDef& column : def.column_metadata) column_metadata.emplace_back(column);
}

cass::CfDef ColumnFamilyDefinition::toThrift() const {
  cass::CfDef def;
  def.keyspace = keyspace_name;
  def.name = name;
  def.__set_column_type(column_type);
  def.__set_comparator_type(comparator_type);
  // Marking an empty string as set would send it as a value rather than leave the field absent.
  if (!subcomparator_type.empty()) def.__set_subcomparator_type(subcomparator_type);
  def.__set_comment(comment);
  def.__set_read_repair_chance(read_repair_chance);
  def.__set_gc_grace_seconds(gc_grace_seconds);
  def.__set_default_validation_class(default_validation_class);
  // Zero counts as "no id" and is left out; a nonzero id read from the server, such as 1005, goes
  // back unchanged.
  if (id != 0) def.__set_id(id);
  def.__set_min_compaction_threshold(min_compaction_threshold);
  def.__set_max_compaction_threshold(max_compaction_threshold);
  def.__set_replicate_on_write(replicate_on_write);
  def.__set_key_validation_class(key_validation_class);
  if (!key_alias.empty()) def.__set_key_alias(key_alias);
  std::vector<cass::ColumnDef> columns;
  for (const ColumnDefinition& column : column_metadata) columns.push_back(column.toThrift());
  // Set even with no columns, so the server gets an explicit empty list rather than a missing
  // field.
  def.__set_column_metadata(columns);
  return def;
}

// An absent durable_writes is read as true, not as whatever the Thrift struct holds. The other
// members need no such check: absent strategy options are an empty map.
KeyspaceDefinition::KeyspaceDefinition(const cass::KsDef& def)
    : name(def.name), strategy_class(def.strategy_class), strategy_options(def.strategy_options),
      durable_writes(def.__isset.durable_writes ? def.durable_writes : true) {
  for (const cass::CfDef& family : def.cf_defs) col_family_defs.emplace_back(family);
}

cass::KsDef KeyspaceDefinition::toThrift() const {
  cass::KsDef def;
  def.name = name;
  def.strategy_class = strategy_class;
  def.__set_strategy_options(strategy_options);
  for (const ColumnFamilyDefinition& family : col_family_defs) {
    // Works on a converted copy, so the override below leaves the stored family as it was: one
    // that names keyspace "a" inside keyspace "b" is sent with "b" but still says "a" here.
    cass::CfDef cf = family.toThrift();
    cf.keyspace = name;  // a keyspace's families always belong to it
    def.cf_defs.push_back(std::move(cf));
  }
  def.__set_durable_writes(durable_writes);
  return def;
}

}  // namespace libcassandra
