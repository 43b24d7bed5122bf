/*
 * Sets up an in-memory Cassandra server for store tests. CassandraRows collects rows as JSON text,
 * StoreCassandra has SchemaWithRows merge that text with the family list into one fixture, loads
 * it and starts the server. MakeStore then connects a store to that server, and MakePollingThread
 * builds a thread over the store's own pool.
 */
#include "store_testing.h"

#include <vector>

#include "Fixture.h"
#include "JSONObject.h"

namespace NTessaviewTest {

namespace {

struct Family {
  const char* keyspace;
  const char* name;
  bool super;
};

// The only families the server is given. Rows for a family not listed here are left out without an
// error, so a new family needs an entry, with `super` set if its rows hold super columns.
const std::vector<Family> kFamilies = {
    {"Agent", "Campaigns", false},          {"Agent", "InteractionTypes", false},
    {"Agent", "EntityTemplatesByCampaign", false}, {"Agent", "CampaignSchedulers", false},
    {"Agent", "Timezones", false},          {"Agent", "Users", false},
    {"Agent", "AgentSkills", false},        {"Agent", "AttentionLevelsByUser", false},
    {"Agent", "UserCampaigns", false},      {"Agent", "GroupPermission", false},
    {"Agent", "UserPermission", false},     {"Agent", "Wide", false},
    {"Agent", "CampaignAccounts", true},    {"Agent", "EntityTemplates", true},
    {"Agent", "AgentAddresses", true},      {"Agent", "WideSuper", true},
    {"Provisioning", "RealTimeLapses", false}};

std::string SchemaWithRows(const std::string& rowsJson, const std::set<std::string>& missing) {
  // Empty text counts as an empty object, which gives the full schema without rows.
  const JSONObject rows = JSONObject::StaticParse(rowsJson.empty() ? "{}" : rowsJson);
  JSONObject keyspaces = JSONObject::MakeArray();
  for (const char* keyspaceName : {"Agent", "Provisioning"}) {
    JSONObject keyspace;
    keyspace["name"] = JSONObject(keyspaceName);
    JSONObject families = JSONObject::MakeArray();
    for (const Family& family : kFamilies) {
      // `missing` is matched by family name alone, whatever the keyspace; such a family is left
      // out of the schema, not just emptied.
      if (std::string(family.keyspace) != keyspaceName || missing.count(family.name)) continue;
      JSONObject definition;
      definition["name"] = JSONObject(family.name);
      definition["column_type"] = JSONObject(family.super ? "Super" : "Standard");
      definition["comparator_type"] = JSONObject("UTF8Type");
      // Only super families have a second column level, so only they name a comparator for it.
      if (family.super) definition["subcomparator_type"] = JSONObject("UTF8Type");
      definition["default_validation_class"] = JSONObject("UTF8Type");
      definition["key_validation_class"] = JSONObject("UTF8Type");
      const JSONObject& familyRows = rows[keyspaceName][family.name];
      // A family without rows in the input still gets an empty array, so it exists and reads as
      // empty.
      definition["rows"] = familyRows.IsNull() ? JSONObject::MakeArray() : familyRows;
      families.Append(definition);
    }
    keyspace["column_families"] = families;
    keyspaces.Append(keyspace);
  }
  JSONObject fixture;
  fixture["keyspaces"] = keyspaces;
  return fixture.Stringify();
}

}  // namespace

namespace {

JSONObject ColumnsObject(const CassandraRows::Columns& columns) {
  JSONObject object = JSONObject::MakeObject();
  for (const auto& column : columns) object[column.first] = JSONObject(column.second);
  return object;
}

}  // namespace

// Each call appends a row: adding the same key twice gives two entries and does not merge their
// columns. Returns the object so that calls can be chained.
CassandraRows& CassandraRows::Add(const std::string& keyspace, const std::string& columnFamily,
                                  const std::string& key, const Columns& columns) {
  JSONObject row;
  row["key"] = JSONObject(key);
  row["columns"] = ColumnsObject(columns);
  m_root[keyspace][columnFamily].Append(row);
  return *this;
}

// For families marked `super` in kFamilies: the columns sit one level deeper, under
// "super_columns" in place of "columns".
CassandraRows& CassandraRows::AddSuper(const std::string& keyspace,
                                       const std::string& columnFamily, const std::string& key,
                                       const std::map<std::string, Columns>& supers) {
  JSONObject row;
  row["key"] = JSONObject(key);
  JSONObject superColumns = JSONObject::MakeObject();
  for (const auto& super : supers) superColumns[super.first] = ColumnsObject(super.second);
  row["super_columns"] = superColumns;
  m_root[keyspace][columnFamily].Append(row);
  return *this;
}

StoreCassandra::StoreCassandra(const std::string& rowsJson, const std::set<std::string>& missing) {
  auto store = std::make_shared<memcassandra::CStore>();
  // Loaded before the server starts, so that the first client already finds the schema and rows.
  memcassandra::LoadFixture(*store, SchemaWithRows(rowsJson, missing));
  m_server = std::make_unique<memcassandra::CServer>(store);
  m_server->Start();
}

// The server belongs to this object, so it must outlive the reads made through the store.
std::shared_ptr<NTessaview::CSharedData> StoreCassandra::MakeStore() {
  return std::make_shared<NTessaview::CSharedData>(
      "test-cluster", std::vector<NTessaview::Address>{{"127.0.0.1", Port(), "", ""}},
      std::vector<NTessaview::Address>{});
}

NTessaview::CPollingThread MakePollingThread(const std::shared_ptr<NTessaview::CSharedData>& store) {
  const NTessaview::Address redis{"127.0.0.1", 6379, "", ""};
  // Uses the store's pool, so the phases read from the same Cassandra server as the store. Both
  // Redis addresses are the same.
  return NTessaview::CPollingThread(redis, redis, 0,
                                    NTessaview::CSharedDataTestAccess::Pool(*store), store);
}

}  // namespace NTessaviewTest
