/*
 * Fills a store from JSON text that describes keyspaces, their column families and their rows. For
 * each keyspace it first builds the whole definition and adds it to the store, then writes the
 * rows family by family, one batch per row. JSON values become bytes through a single conversion
 * used for keys, names and ordinary column values. Errors surface as std::runtime_error with a
 * prefix saying where in the fixture they arose. Loading stops at the first error, and what was
 * stored before it is not undone here.
 */
#include "Fixture.h"

#include <stdexcept>

#include "JSONObject.h"
#include "libcassandra/composite.h"
#include "libcassandra/util.h"

namespace memcassandra {

namespace {

// The JSON type picks the encoding: a string gives its own bytes, an integer eight LongType bytes,
// an array a composite. So "5" is the single byte 0x35, while 5 is seven zero bytes and 05. Arrays
// cannot nest.
std::string Bytes(const JSONObject& value, const std::string& where) {
  switch (value.GetType()) {
    case JSONObject::JST_STRING:
      return value.toString();
    case JSONObject::JST_INT:
      return libcassandra::serializeLong(value.toInt64());
    case JSONObject::JST_ARRAY: {
      libcassandra::CompositeBuilder builder;
      for (size_t i = 0; i < value.Size(); ++i) {
        const JSONObject& component = value[static_cast<int>(i)];
        if (component.GetType() == JSONObject::JST_INT)
          builder.add(component.toInt64());
        else if (component.GetType() == JSONObject::JST_STRING)
          builder.add(component.toString());
        else
          throw std::runtime_error(where + ": a composite component must be a string or an integer");
      }
      return builder.to_string();
    }
    default:
      throw std::runtime_error(where + ": expected a string, an integer or an array");
  }
}

// For a member that must be a string. Callers test Exists first when the member is optional.
std::string Text(const JSONObject& parent, const char* name, const std::string& where) {
  const JSONObject& value = parent[name];
  if (value.GetType() != JSONObject::JST_STRING) throw std::runtime_error(where + ": \"" + name + "\" must be a string");
  return value.toString();
}

// A member that must be an array when present; absent reads as empty.
const JSONObject& List(const JSONObject& parent, const char* name, const std::string& where) {
  const JSONObject& value = parent[name];
  if (!value.IsNull() && value.GetType() != JSONObject::JST_ARRAY)
    throw std::runtime_error(where + ": \"" + name + "\" must be an array");
  return value;
}

// Calls add(name, value) for each entry of an object or an array of pairs.
template <typename Add>
void ForEachPair(const JSONObject& entries, const std::string& where, Add add) {
  if (entries.GetType() == JSONObject::JST_OBJ) {
    // Object keys are text, so they are passed on as they are. Integer or composite names need the
    // array form, where the name goes through Bytes.
    for (const auto& member : entries) add(member.first, *member.second);
  } else if (entries.GetType() == JSONObject::JST_ARRAY) {
    for (size_t i = 0; i < entries.Size(); ++i) {
      const JSONObject& pair = entries[static_cast<int>(i)];
      if (pair.GetType() != JSONObject::JST_ARRAY || pair.Size() != 2)
        throw std::runtime_error(where + ": each entry must be a [name, value] pair");
      add(Bytes(pair[0], where), pair[1]);
    }
  } else if (!entries.IsNull()) {
    throw std::runtime_error(where + ": expected an object or an array of pairs");
  }
}

// Optional members are set only when the fixture has them, through the __set_ methods that also
// raise the __isset flag. The store can thus tell an omitted setting from a given one.
cass::CfDef FamilyDefinition(const std::string& keyspace, const JSONObject& family, const std::string& where) {
  cass::CfDef def;
  def.keyspace = keyspace;
  def.name = Text(family, "name", where);
  if (family.Exists("column_type")) def.__set_column_type(Text(family, "column_type", where));
  if (family.Exists("comparator_type")) def.__set_comparator_type(Text(family, "comparator_type", where));
  if (family.Exists("subcomparator_type")) def.__set_subcomparator_type(Text(family, "subcomparator_type", where));
  if (family.Exists("default_validation_class"))
    def.__set_default_validation_class(Text(family, "default_validation_class", where));
  if (family.Exists("key_validation_class"))
    def.__set_key_validation_class(Text(family, "key_validation_class", where));
  const JSONObject& metadata = List(family, "column_metadata", where);
  for (size_t i = 0; i < metadata.Size(); ++i) {
    const JSONObject& entry = metadata[static_cast<int>(i)];
    cass::ColumnDef column;
    column.name = Bytes(entry["name"], where + " column_metadata");
    column.validation_class = entry.Exists("validation_class") ? Text(entry, "validation_class", where) : "BytesType";
    if (entry.Exists("index_name")) column.__set_index_name(Text(entry, "index_name", where));
    def.column_metadata.push_back(column);
  }
  // Appending to the vector directly does not raise the flag, so it is raised by hand. This
  // happens even when the list is empty.
  def.__isset.column_metadata = true;
  return def;
}

// Builds the insertion of one column. A counter family takes an integer and a counter column,
// which has no timestamp; other families take any value that Bytes accepts.
cass::Mutation Write(bool counter, const std::string& name, const JSONObject& value, const std::string& where) {
  cass::Mutation mutation;
  mutation.__isset.column_or_supercolumn = true;
  if (counter) {
    if (value.GetType() != JSONObject::JST_INT) throw std::runtime_error(where + ": a counter must be an integer");
    cass::CounterColumn column;
    column.name = name;
    column.value = value.toInt64();
    mutation.column_or_supercolumn.__set_counter_column(column);
  } else {
    cass::Column column;
    column.__set_name(name);
    column.__set_value(Bytes(value, where));
    // Cassandra lets the higher timestamp win, so under that rule a later write with a positive
    // timestamp replaces fixture data.
    column.__set_timestamp(0);
    mutation.column_or_supercolumn.__set_column(column);
  }
  return mutation;
}

void LoadRows(CStore& store, const cass::KsDef& keyspace, const cass::CfDef& family, const JSONObject& source,
              const std::string& where) {
  const JSONObject& rows = List(source, "rows", where);
  // A substring search, so the name matches with or without its package prefix. A family without a
  // default validation class is not treated as a counter family.
  bool counter = family.__isset.default_validation_class &&
                 family.default_validation_class.find("CounterColumnType") != std::string::npos;
  for (size_t i = 0; i < rows.Size(); ++i) {
    const JSONObject& row = rows[static_cast<int>(i)];
    // Positions in messages count from 1, so the first row is "row 1".
    std::string rowWhere = where + " row " + std::to_string(i + 1);
    std::string key = Bytes(row["key"], rowWhere + " key");
    std::vector<cass::Mutation> mutations;
    ForEachPair(row["columns"], rowWhere, [&](const std::string& name, const JSONObject& value) {
      mutations.push_back(Write(counter, name, value, rowWhere));
    });
    ForEachPair(row["super_columns"], rowWhere, [&](const std::string& superName, const JSONObject& columns) {
      ForEachPair(columns, rowWhere, [&](const std::string& name, const JSONObject& value) {
        // Each subcolumn gets its own super column mutation: a super column "a" with three columns
        // yields three mutations that all name "a". They still go out in the row's single batch.
        cass::Mutation single = Write(counter, name, value, rowWhere);
        cass::Mutation mutation;
        mutation.__isset.column_or_supercolumn = true;
        if (counter) {
          cass::CounterSuperColumn super;
          super.name = superName;
          super.columns.push_back(single.column_or_supercolumn.counter_column);
          mutation.column_or_supercolumn.__set_counter_super_column(super);
        } else {
          cass::SuperColumn super;
          super.name = superName;
          super.columns.push_back(single.column_or_supercolumn.column);
          mutation.column_or_supercolumn.__set_super_column(super);
        }
        mutations.push_back(mutation);
      });
    });
    try {
      // The nested map runs from row key to family name to mutations.
      store.BatchMutate(keyspace.name, {{key, {{family.name, mutations}}}});
    } catch (const cass::InvalidRequestException& e) {
      // The reason is in the exception's why member. Rethrown as runtime_error, it passes the
      // handlers in LoadFixture without gaining a second prefix.
      throw std::runtime_error(rowWhere + ": " + e.why);
    }
  }
}

}  // namespace

void LoadFixture(CStore& store, const std::string& jsonText) {
  JSONObject fixture;
  try {
    fixture = JSONObject::StaticParse(jsonText);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("fixture is not valid JSON: ") + e.what());
  }
  const JSONObject& keyspaces = fixture["keyspaces"];
  if (keyspaces.GetType() != JSONObject::JST_ARRAY) throw std::runtime_error("fixture needs a \"keyspaces\" array");
  for (size_t k = 0; k < keyspaces.Size(); ++k) {
    const JSONObject& keyspace = keyspaces[static_cast<int>(k)];
    // Declared outside the try block so that the handlers can use it. It holds the position until
    // the name has been read, then the name.
    std::string where = "keyspace " + std::to_string(k + 1);
    try {
      cass::KsDef def;
      def.name = Text(keyspace, "name", where);
      where = "keyspace " + def.name;
      def.strategy_class =
          keyspace.Exists("strategy_class") ? Text(keyspace, "strategy_class", where) : "SimpleStrategy";
      // Applies only when the fixture gives no strategy_options. Options that are given replace
      // this default instead of adding to it, so an empty object leaves no replication factor.
      std::map<std::string, std::string> options{{"replication_factor", "1"}};
      if (keyspace.Exists("strategy_options")) {
        options.clear();
        for (const auto& option : keyspace["strategy_options"]) options[option.first] = option.second->toString();
      }
      def.__set_strategy_options(options);
      const JSONObject& families = List(keyspace, "column_families", where);
      for (size_t f = 0; f < families.Size(); ++f)
        def.cf_defs.push_back(FamilyDefinition(def.name, families[static_cast<int>(f)],
                                               where + " column family " + std::to_string(f + 1)));
      // Must come before the rows, which are written into this keyspace by name. The definitions
      // were appended in fixture order, so index f below refers to the same family in both lists.
      store.AddKeyspace(def);
      for (size_t f = 0; f < def.cf_defs.size(); ++f)
        LoadRows(store, def, def.cf_defs[f], families[static_cast<int>(f)],
                 where + " column family " + def.cf_defs[f].name);
    } catch (const cass::InvalidRequestException& e) {
      // Handles a refused keyspace definition; refused rows were already converted in LoadRows.
      throw std::runtime_error(where + ": " + e.why);
    } catch (const JSONObject::TypeError& e) {
      throw std::runtime_error(where + ": " + e.what());
    }
  }
}

}  // namespace memcassandra
