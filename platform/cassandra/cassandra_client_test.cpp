// The client against the in-memory server over loopback: what the store's
// readers and the colmora binding rely on.
#include <gtest/gtest.h>

#include <memory>

#include "Fixture.h"
#include "Server.h"
#include "libcassandra/cassandra.h"
#include "libcassandra/composite.h"
#include "libcassandra/exceptions.h"
#include "libcassandra/util.h"
#include "testing/PatientTimeouts.h"

namespace cass = org::apache::cassandra;
using libcassandra::ManagedCassandra;
using libcassandra::serializeLong;

namespace {

// The tests lean on these details: VCC is indexed and Age is not, the ages 17, 31 and 40 lie on
// both sides of the limits used, and each further family has a different comparator, column type
// or value class. Bytes declares nothing and so orders its names by raw bytes.
const char* const FIXTURE = R"json({"keyspaces": [{"name": "Agent", "column_families": [
  {"name": "Users", "comparator_type": "UTF8Type",
   "column_metadata": [{"name": "VCC", "validation_class": "UTF8Type", "index_name": "vcc_idx"},
                       {"name": "Age", "validation_class": "LongType"}],
   "rows": [{"key": "ann@v1", "columns": {"VCC": "v1", "Age": 31, "Name": "Ann"}},
            {"key": "bob@v1", "columns": {"VCC": "v1", "Age": 17, "Name": "Bob"}},
            {"key": "cid@v2", "columns": {"VCC": "v2", "Age": 40, "Name": "Cid"}}]},
  {"name": "Bytes"},
  {"name": "Numbers", "comparator_type": "LongType"},
  {"name": "Pairs", "comparator_type": "CompositeType(UTF8Type,LongType)"},
  {"name": "AgentAddresses", "column_type": "Super", "comparator_type": "UTF8Type", "subcomparator_type": "UTF8Type",
   "rows": [{"key": "ann@v1", "super_columns": {"CALL": {"address_id": "100"}, "MAIL": {"address_id": "a@x"}}}]},
  {"name": "Hits", "default_validation_class": "CounterColumnType"},
  {"name": "SuperHits", "column_type": "Super", "default_validation_class": "CounterColumnType"}]}]})json";

// GoogleTest builds a new object for each test, so every test has its own store, server and pool,
// and writes do not leak into the next one.
class CassandraClientTest : public ::testing::Test {
protected:
  // The order matters: the server has to run and the pool has to know its port and timeouts before
  // the client is made, because the constructor of ManagedCassandra connects immediately.
  void SetUp() override {
    auto store = std::make_shared<memcassandra::CStore>();
    memcassandra::LoadFixture(*store, FIXTURE);
    m_server = std::make_unique<memcassandra::CServer>(store);
    m_server->Start();
    m_pool.SetTimeouts(PatientTimeouts());
    m_pool.Seed("127.0.0.1", m_server->Port());
    m_client = std::make_unique<ManagedCassandra>("Agent", m_pool);
  }

  // An empty bound leaves that end open. For a reversed slice `start` is the later name, since the
  // slice begins there and runs backwards.
  static cass::SlicePredicate Range(const std::string& start, const std::string& finish, bool reversed,
                                    int32_t count) {
    cass::SlicePredicate predicate;
    cass::SliceRange range;
    range.start = start;
    range.finish = finish;
    range.reversed = reversed;
    range.count = count;
    predicate.__set_slice_range(range);
    return predicate;
  }

  // The order of the names does not matter: columns come back in comparator order.
  static cass::SlicePredicate Names(const std::vector<std::string>& names) {
    cass::SlicePredicate predicate;
    predicate.__set_column_names(names);
    return predicate;
  }

  static cass::ColumnParent Parent(const std::string& family, const std::string& super = "") {
    cass::ColumnParent parent;
    parent.column_family = family;
    if (!super.empty()) parent.__set_super_column(super);
    return parent;
  }

  // Keeps the order in which the server answered, which is what the ordering tests compare, and
  // lets its exceptions through for EXPECT_THROW.
  std::vector<std::string> SliceNames(const std::string& family, const std::string& key,
                                      const cass::SlicePredicate& predicate) {
    std::vector<std::string> names;
    for (const cass::Column& column :
         m_client->getSliceRange(key, Parent(family), predicate, cass::ConsistencyLevel::DEFAULT))
      names.push_back(column.name);
    return names;
  }

  // The final 0 is the lifetime: the column does not expire.
  void Insert(const std::string& family, const std::string& key, const std::string& name, const std::string& value) {
    m_client->insertColumn(key, family, "", name, value, cass::ConsistencyLevel::DEFAULT, 0);
  }

  // Members are destroyed in reverse: the client hands its connection back to the pool, then the
  // pool goes, and the server last.
  std::unique_ptr<memcassandra::CServer> m_server;
  libcassandra::CassandraPool m_pool;
  std::unique_ptr<ManagedCassandra> m_client;
};

TEST(CassandraValues, LongEncodingRoundTrips) {
  // The explicit length is needed wherever the bytes contain a zero, at which a plain literal
  // would end. The last value has no zero byte and shows the big-endian order directly.
  const struct {
    int64_t value;
    std::string bytes;
  } cases[] = {{1, std::string("\0\0\0\0\0\0\0\1", 8)},
               {-2, std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8)},
               {INT64_MIN, std::string("\x80\0\0\0\0\0\0\0", 8)},
               {0x0102030405060708, "\x01\x02\x03\x04\x05\x06\x07\x08"}};
  for (const auto& c : cases) {
    EXPECT_EQ(serializeLong(c.value), c.bytes);
    EXPECT_EQ(libcassandra::deserializeLong(c.bytes), c.value);
  }
  // Input of other lengths is accepted: nothing reads as 0, a short value is widened from its top
  // bit, and bytes past the eighth are ignored.
  EXPECT_EQ(libcassandra::deserializeLong(""), 0);
  EXPECT_EQ(libcassandra::deserializeLong("\xff"), -1);  // sign-extended
  EXPECT_EQ(libcassandra::deserializeLong(serializeLong(7) + "tail"), 7);
}

TEST(CassandraValues, CompositeBuildsAndReadsComponents) {
  libcassandra::CompositeBuilder builder;
  builder.add(std::string("a\0b", 3)).add(int64_t{-5});
  // Each component is a two-byte length, the bytes and a closing zero. The text gives 00 03 61 00
  // 62 00, the number 00 08, its eight bytes and 00, 17 bytes in all. The zero inside the text
  // shows that the length, not a terminator, ends a component.
  EXPECT_EQ(builder.to_string(), std::string("\0\3a\0b\0\0\x08", 8) + serializeLong(-5) + std::string("\0", 1));

  libcassandra::CompositeReader reader(builder.to_string());
  std::string text;
  int64_t number = 0;
  EXPECT_THROW(reader.read(number), libcassandra::CompositeException);  // 3 bytes are no integer
  reader.read(text);                                                     // and the cursor did not move
  EXPECT_EQ(text, std::string("a\0b", 3));
  reader.read(number);
  EXPECT_EQ(number, -5);
  // Both components are used up, so a further read has to throw instead of returning something
  // empty.
  EXPECT_THROW(reader.read(text), libcassandra::CompositeException);
  // Rewinds the cursor, so the same reader can go through its components again.
  reader.move_to_first();
  reader.read(text);
  EXPECT_EQ(text, std::string("a\0b", 3));

  // Three ways to be cut short: one byte cannot hold a length, a length of 5 is followed by two
  // bytes, and a complete component of one byte lacks its closing byte.
  for (const std::string& broken : {std::string("\0", 1), std::string("\0\5ab", 4), std::string("\0\1a", 3)}) {
    libcassandra::CompositeReader bad(broken);
    EXPECT_THROW(bad.read(text), libcassandra::CompositeException) << broken.size();
  }
  // A two-byte length ends at 65535, so 70000 bytes cannot be expressed and must be refused, not
  // truncated.
  EXPECT_THROW(libcassandra::CompositeBuilder().add(std::string(70000, 'x')), libcassandra::CompositeException);
}

TEST_F(CassandraClientTest, DescribesTheServer) {
  EXPECT_EQ(m_client->getClusterName(), "In-Memory Cluster");
  EXPECT_EQ(m_client->getServerVersion(), "20.1.0");
  EXPECT_EQ(m_client->getCurrentKeyspace(), "Agent");
}

TEST_F(CassandraClientTest, ColumnsComeInComparatorOrder) {
  // Raw byte order: B is 0x42, a is 0x61, b is 0x62 and the accented letter starts with 0xc3,
  // hence capitals first and non-ASCII last.
  for (const char* name : {"b", "B", "\xc3\xa9", "a"}) Insert("Bytes", "k", name, "v");
  EXPECT_EQ(SliceNames("Bytes", "k", Range("", "", false, 100)),
            (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));

  // Compared as signed numbers. By raw bytes the negative ones, which begin with a set top bit,
  // would come after 300.
  for (int64_t n : std::vector<int64_t>{300, -1, 2, INT64_MIN, 0}) Insert("Numbers", "k", serializeLong(n), "v");
  std::vector<int64_t> numbers;
  for (const std::string& name : SliceNames("Numbers", "k", Range("", "", false, 100)))
    numbers.push_back(libcassandra::deserializeLong(name));
  EXPECT_EQ(numbers, (std::vector<int64_t>{INT64_MIN, -1, 0, 2, 300}));

  // Composite: first component as text, then the second as a signed long.
  auto pair = [](const std::string& text, int64_t n) {
    return libcassandra::CompositeBuilder().add(text).add(n).to_string();
  };
  // Inserted out of order on purpose. "a" precedes "ab" whatever the numbers are, and within "a"
  // the signed comparison puts -3 before 10.
  for (auto [text, n] : std::vector<std::pair<std::string, int64_t>>{{"b", 1}, {"a", 10}, {"a", -3}, {"ab", 0}})
    Insert("Pairs", "k", pair(text, n), "v");
  EXPECT_EQ(SliceNames("Pairs", "k", Range("", "", false, 100)),
            (std::vector<std::string>{pair("a", -3), pair("a", 10), pair("ab", 0), pair("b", 1)}));
  // A one-component prefix bounds the slice to that first component.
  std::string prefix = libcassandra::CompositeBuilder().add(std::string("a")).to_string();
  std::string prefixEnd = prefix;
  // The last byte of a prefix is its end-of-component byte. With 0 the bound sorts before the
  // columns that begin with "a", with 1 after all of them, so the slice holds exactly those and
  // leaves "ab" out.
  prefixEnd.back() = '\x01';
  EXPECT_EQ(SliceNames("Pairs", "k", Range(prefix, prefixEnd, false, 100)),
            (std::vector<std::string>{pair("a", -3), pair("a", 10)}));
}

TEST_F(CassandraClientTest, SlicesHonourBoundsCountAndDirection) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Insert("Bytes", "row", name, name);
  // In the reversed cases the bounds swap roles: from "d" down to "b". The count cuts from the
  // side where the slice begins, so 2 reversed gives "e" and "d", and 0 gives nothing.
  const struct {
    std::string start, finish;
    bool reversed;
    int32_t count;
    std::vector<std::string> expected;
  } cases[] = {
      {"b", "d", false, 100, {"b", "c", "d"}},  // both bounds inclusive
      {"b", "", false, 2, {"b", "c"}},
      {"bb", "", false, 100, {"c", "d", "e"}},  // a bound that is no column
      {"", "", true, 2, {"e", "d"}},
      {"d", "b", true, 100, {"d", "c", "b"}},
      {"", "", false, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SliceNames("Bytes", "row", Range(c.start, c.finish, c.reversed, c.count)), c.expected)
        << c.start << ".." << c.finish << (c.reversed ? " reversed" : "");
  // The unknown name "zz" is passed over without an error, and "a" comes before "e" despite the
  // order asked for.
  EXPECT_EQ(SliceNames("Bytes", "row", Names({"e", "zz", "a"})), (std::vector<std::string>{"a", "e"}));
  // A slice of a missing row is empty, whereas a get of a single column would throw
  // NotFoundException.
  EXPECT_TRUE(SliceNames("Bytes", "no-such-row", Range("", "", false, 100)).empty());
  // Bounds that run against the direction are refused by the server and do not count as an empty
  // slice.
  EXPECT_THROW(SliceNames("Bytes", "row", Range("d", "b", false, 100)), cass::InvalidRequestException);
  // Counts b, c, d and e.
  EXPECT_EQ(m_client->getCount("row", Parent("Bytes"), Range("b", "", false, 100), cass::ConsistencyLevel::DEFAULT),
            4);
}

TEST_F(CassandraClientTest, PagesWithTheLastColumnAsInclusiveStart) {
  // Wide enough for two full pages of 1000 and a rest of 500.
  for (int i = 0; i < 2500; ++i) Insert("Numbers", "wide", serializeLong(i), "v");
  std::vector<std::string> all;
  std::string start;
  int requests = 0;
  for (;;) {
    ++requests;
    // Asks for one column more than a page keeps. The extra one proves that there is a next page
    // and is also its start.
    auto page = SliceNames("Numbers", "wide", Range(start, "", false, 1001));
    // The 1001st column is not stored here, because the inclusive start brings it again as the
    // first of the next page.
    all.insert(all.end(), page.begin(), page.begin() + std::min<size_t>(page.size(), 1000));
    // The pages begin at 0, 1000 and 2000. The third has only 500 columns, which ends the loop
    // after three requests.
    if (page.size() <= 1000) break;
    start = page.back();
  }
  EXPECT_EQ(requests, 3);
  ASSERT_EQ(all.size(), 2500u);
  // ASSERT stops at the first wrong value instead of reporting up to 2500 of them.
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(libcassandra::deserializeLong(all[i]), i);
}

TEST_F(CassandraClientTest, RangeSlicesAndRemovals) {
  // Empty keys on both ends mean all rows; the test server returns them in key order, so ann comes
  // first and cid last.
  auto rows = m_client->getRangeSlice(Parent("Users"), Names({"Name"}), "", "", 100, cass::ConsistencyLevel::DEFAULT);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, "ann@v1");
  EXPECT_EQ(rows[2].second.at(0).value, "Cid");

  rows = m_client->getRangeSlice(Parent("Users"), Names({"Missing"}), "bob@v1", "cid@v2", 100,
                                 cass::ConsistencyLevel::DEFAULT);
  ASSERT_EQ(rows.size(), 2u);  // both ends inclusive; rows come even without matching columns
  EXPECT_TRUE(rows[0].second.empty());

  cass::ColumnPath path;
  path.column_family = "Users";
  path.__set_column("Name");
  m_client->remove("bob@v1", path, cass::ConsistencyLevel::DEFAULT);
  // Only the named column is gone: the next line still finds VCC in the same row.
  EXPECT_THROW(m_client->getColumnValue("bob@v1", "Users", "Name"), libcassandra::NotFoundException);
  EXPECT_EQ(m_client->getColumnValue("bob@v1", "Users", "VCC"), "v1");

  // Lowering the flag is enough to widen the path to the row: Thrift does not send the field
  // although the string still holds "Name".
  path.__isset.column = false;
  m_client->remove("bob@v1", path, cass::ConsistencyLevel::DEFAULT);  // the whole row
  rows = m_client->getRangeSlice(Parent("Users"), Range("", "", false, 10), "", "", 100,
                                 cass::ConsistencyLevel::DEFAULT);
  // The removed row no longer appears in the range, which leaves ann and cid.
  EXPECT_EQ(rows.size(), 2u);

  m_client->truncate("Users");
  EXPECT_TRUE(m_client->getRangeSlice(Parent("Users"), Range("", "", false, 10), "", "", 100,
                                      cass::ConsistencyLevel::DEFAULT)
                  .empty());
}

TEST_F(CassandraClientTest, NotFoundWhereCassandraRaisesIt) {
  // Four kinds of miss: an absent column in a present row, an absent row, an absent super column
  // and an absent counter. Each is a get of one item, and for those an empty answer does not
  // exist.
  EXPECT_THROW(m_client->getColumn("ann@v1", "Users", "", "Nope", cass::ConsistencyLevel::ONE),
               libcassandra::NotFoundException);
  EXPECT_THROW(m_client->getColumnValue("nobody", "Users", "Name"), libcassandra::NotFoundException);
  EXPECT_THROW(m_client->getSuperColumn("ann@v1", "AgentAddresses", "SMS", cass::ConsistencyLevel::ONE),
               libcassandra::NotFoundException);
  EXPECT_THROW(m_client->getCounterValue("k", "Hits", "", "none", cass::ConsistencyLevel::ONE),
               libcassandra::NotFoundException);
  // A refusal is not a miss.
  EXPECT_THROW(m_client->getColumnValue("ann@v1", "NoSuchFamily", "Name"), cass::InvalidRequestException);
}

TEST_F(CassandraClientTest, SuperColumns) {
  EXPECT_EQ(m_client->getColumnValue("ann@v1", "AgentAddresses", "CALL", "address_id"), "100");
  m_client->insertColumn("ann@v1", "AgentAddresses", "CALL", "extension", "7", cass::ConsistencyLevel::DEFAULT, 0);
  cass::SuperColumn call = m_client->getSuperColumn("ann@v1", "AgentAddresses", "CALL", cass::ConsistencyLevel::ONE);
  // The address_id of the fixture plus the extension just written, ordered by the subcomparator.
  ASSERT_EQ(call.columns.size(), 2u);
  EXPECT_EQ(call.columns[0].name, "address_id");
  EXPECT_EQ(call.columns[1].value, "7");

  // The same key at both ends selects exactly one row.
  auto rows = m_client->getSuperRangeSlice(Parent("AgentAddresses"), Range("", "", false, 1001), "ann@v1", "ann@v1",
                                           1001, cass::ConsistencyLevel::DEFAULT);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].second.size(), 2u);
  EXPECT_EQ(rows[0].second[1].name, "MAIL");

  std::vector<std::string> inCall;
  // With the super column in the parent, the slice runs over the columns inside CALL, here
  // backwards.
  for (const auto& column : m_client->getSliceRange("ann@v1", Parent("AgentAddresses", "CALL"),
                                                    Range("", "", true, 10), cass::ConsistencyLevel::ONE))
    inCall.push_back(column.name);
  EXPECT_EQ(inCall, (std::vector<std::string>{"extension", "address_id"}));

  cass::ColumnPath path;
  path.column_family = "AgentAddresses";
  // Setting only the super column removes CALL with everything in it; the check on MAIL shows that
  // its neighbour stays.
  path.__set_super_column("CALL");
  m_client->remove("ann@v1", path, cass::ConsistencyLevel::DEFAULT);
  EXPECT_THROW(m_client->getSuperColumn("ann@v1", "AgentAddresses", "CALL", cass::ConsistencyLevel::ONE),
               libcassandra::NotFoundException);
  EXPECT_EQ(m_client->getColumnValue("ann@v1", "AgentAddresses", "MAIL", "address_id"), "a@x");
}

TEST_F(CassandraClientTest, BatchInsertWritesEveryEntryOrNone) {
  // The fields stand as family, key, column, value, with the super column before the column in the
  // second list. Note that the getters take the key first. One call reaches three families and two
  // row keys.
  m_client->batchInsert({{"Bytes", "r1", "c", "1"}, {"Users", "dan@v1", "Name", "Dan"}},
                        {{"AgentAddresses", "dan@v1", "CALL", "address_id", "200"}}, cass::ConsistencyLevel::DEFAULT);
  EXPECT_EQ(m_client->getColumnValue("r1", "Bytes", "c"), "1");
  EXPECT_EQ(m_client->getColumnValue("dan@v1", "Users", "Name"), "Dan");
  EXPECT_EQ(m_client->getColumnValue("dan@v1", "AgentAddresses", "CALL", "address_id"), "200");

  // "Age" must be a LongType value: the whole batch is refused.
  EXPECT_THROW(m_client->batchInsert({{"Bytes", "r2", "c", "2"}, {"Users", "eve@v1", "Age", "old"}}, {},
                                     cass::ConsistencyLevel::DEFAULT),
               cass::InvalidRequestException);
  // The entry for r2 is valid by itself, so its absence shows that the refusal covered the entire
  // batch and was not applied in part.
  EXPECT_THROW(m_client->getColumnValue("r2", "Bytes", "c"), libcassandra::NotFoundException);
}

TEST_F(CassandraClientTest, LaterWritesWinEvenWithinOneMicrosecond) {
  // The last round, i = 49, writes "9". Many of these writes can fall into one tick of the clock,
  // and NextTimestamp still gives each a later stamp than the one before.
  for (int i = 0; i < 50; ++i) Insert("Bytes", "k", "c", std::to_string(i % 10));
  EXPECT_EQ(m_client->getColumnValue("k", "Bytes", "c"), "9");
}

TEST_F(CassandraClientTest, Counters) {
  // 5 and then -2 leave 3: the calls add differences and do not set a value.
  m_client->incrementCounter("k", "Hits", "calls", 5, cass::ConsistencyLevel::DEFAULT);
  m_client->incrementCounter("k", "Hits", "calls", -2, cass::ConsistencyLevel::ONE);
  EXPECT_EQ(m_client->getCounterValue("k", "Hits", "", "calls", cass::ConsistencyLevel::DEFAULT), 3);
  auto slice = m_client->getSliceRange("k", Parent("Hits"), Range("", "", false, 10), cass::ConsistencyLevel::ONE);
  ASSERT_EQ(slice.size(), 1u);
  // A slice delivers counters as plain columns, with the number in its eight-byte form.
  EXPECT_EQ(libcassandra::deserializeLong(slice[0].value), 3);

  // The overload with five strings and numbers before the level reaches a counter inside a super
  // column.
  m_client->incrementCounter("k", "SuperHits", "day1", "calls", 4, cass::ConsistencyLevel::DEFAULT);
  EXPECT_EQ(m_client->getCounterValue("k", "SuperHits", "day1", "calls", cass::ConsistencyLevel::DEFAULT), 4);

  cass::ColumnPath path;
  path.column_family = "Hits";
  path.__set_column("calls");
  m_client->removeCounter("k", path, cass::ConsistencyLevel::DEFAULT);
  // A removed counter is a miss again, not a counter that stands at 0.
  EXPECT_THROW(m_client->getCounterValue("k", "Hits", "", "calls", cass::ConsistencyLevel::ONE),
               libcassandra::NotFoundException);
  // Plain writes and counter updates do not mix.
  EXPECT_THROW(Insert("Hits", "k", "calls", "1"), cass::InvalidRequestException);
  EXPECT_THROW(m_client->incrementCounter("k", "Bytes", "c", 1, cass::ConsistencyLevel::ONE),
               cass::InvalidRequestException);
}

TEST_F(CassandraClientTest, IndexedSlices) {
  libcassandra::IndexedSlicesQuery query;
  // The equality on the indexed VCC finds ann and bob; the age limit then drops bob, who is 17,
  // and leaves ann with 31.
  query.addEqualsExpression("VCC", std::string("v1"));
  query.addGtEqualsExpression("Age", int64_t{18});
  query.setColumnFamily("Users");
  query.setColumns({"Name"});
  auto rows = m_client->getIndexedSlices(query);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, "ann@v1");
  // Only the requested Name comes back, not the columns that were used for filtering.
  ASSERT_EQ(rows[0].second.size(), 1u);
  EXPECT_EQ(rows[0].second[0].value, "Ann");

  // The member pointer type picks the int64_t overload of each method, so one loop can try every
  // comparison against 31.
  const struct {
    void (libcassandra::IndexedSlicesQuery::*add)(const std::string&, int64_t);
    std::vector<std::string> keys;
  } cases[] = {{&libcassandra::IndexedSlicesQuery::addGtExpression, {"cid@v2"}},
               {&libcassandra::IndexedSlicesQuery::addLtExpression, {"bob@v1"}},
               {&libcassandra::IndexedSlicesQuery::addLtEqualsExpression, {"ann@v1", "bob@v1"}},
               {&libcassandra::IndexedSlicesQuery::addEqualsExpression, {"ann@v1"}}};
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    // One query per VCC, because each needs an equality on the indexed column. The keys therefore
    // gather v1 first, then v2: "greater" finds only cid with 40, "less" only bob with 17.
    for (const char* vcc : {"v1", "v2"}) {
      libcassandra::IndexedSlicesQuery byAge;
      byAge.addEqualsExpression("VCC", std::string(vcc));
      (byAge.*c.add)("Age", 31);
      byAge.setColumnFamily("Users");
      byAge.setRange("", "", false, 100);
      for (const auto& row : m_client->getIndexedSlices(byAge)) keys.push_back(row.first);
    }
    EXPECT_EQ(keys, c.keys);
  }

  libcassandra::IndexedSlicesQuery paged;
  paged.addEqualsExpression("VCC", std::string("v1"));
  paged.setColumnFamily("Users");
  paged.setRowCount(1);
  // The start key need not exist: "b" sorts after ann@v1 and before bob@v1, and the row count of 1
  // then ends the page at bob.
  paged.setStartKey("b");
  rows = m_client->getIndexedSlices(paged);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, "bob@v1");

  libcassandra::IndexedSlicesQuery unindexed;  // Age has no index
  unindexed.addEqualsExpression("Age", int64_t{17});
  unindexed.setColumnFamily("Users");
  EXPECT_THROW(m_client->getIndexedSlices(unindexed), cass::InvalidRequestException);
}

TEST_F(CassandraClientTest, DefaultLevelIsResolvedBeforeSending) {
  // The server refuses 100; DEFAULT reads and writes work because the client
  // sends its configured levels instead, which the next lines change.
  Insert("Bytes", "k", "c", "v");
  // ANY is a level for writes only, so the refusal of the read proves that the configured level is
  // what goes out.
  libcassandra::set_default_read_consistency_level(cass::ConsistencyLevel::ANY);
  EXPECT_THROW(m_client->getColumnValue("k", "Bytes", "c"), cass::InvalidRequestException);
  // The setting is global to the process and outlives this test, so it has to end on a level that
  // reads accept.
  libcassandra::set_default_read_consistency_level(cass::ConsistencyLevel::ONE);
  EXPECT_EQ(m_client->getColumnValue("k", "Bytes", "c"), "v");
}

TEST_F(CassandraClientTest, SchemaRoundTrip) {
  libcassandra::KeyspaceDefinition keyspace("Reports");
  keyspace.setStrategyOptions({{"replication_factor", "1"}});
  // The answer is the schema version, which must not be empty.
  EXPECT_FALSE(m_client->createKeyspace(keyspace).empty());
  // The client can move to the keyspace as soon as it exists, without a new connection.
  m_client->setKeyspace("Reports");
  EXPECT_EQ(m_client->getCurrentKeyspace(), "Reports");

  libcassandra::ColumnFamilyDefinition family;
  family.setKeyspaceName("Reports");
  family.setName("Daily");
  family.setComparatorType("UTF8Type");
  family.setComment("per day");
  family.setGcGraceSeconds(10);
  libcassandra::ColumnDefinition column;
  column.setName("vcc");
  column.setValidationClass("UTF8Type");
  column.setIndexName("daily_vcc");
  column.setIndexType(0);
  family.setColumnMetadata({column});
  m_client->createColumnFamily(family);

  // Asks the server anew on every call, so each check sees the stored schema and not a local copy.
  // It throws for a missing name, which the final check after dropKeyspace relies on.
  auto find = [this](const std::string& name) {
    for (const auto& definition : m_client->getKeyspaces())
      if (definition.getName() == name) return definition;
    throw std::runtime_error("keyspace " + name + " not described");
  };
  libcassandra::KeyspaceDefinition described = find("Reports");
  // The server expands short class names, so the strategy and the comparator come back with their
  // full Java names.
  EXPECT_EQ(described.getStrategyClass(), "org.apache.cassandra.locator.SimpleStrategy");
  EXPECT_EQ(described.getStrategyOptions().at("replication_factor"), "1");
  ASSERT_EQ(described.getColumnFamilies().size(), 1u);
  const auto& daily = described.getColumnFamilies()[0];
  EXPECT_EQ(daily.getName(), "Daily");
  EXPECT_EQ(daily.getKeyspaceName(), "Reports");
  EXPECT_EQ(daily.getComparatorType(), "org.apache.cassandra.db.marshal.UTF8Type");
  EXPECT_EQ(daily.getComment(), "per day");
  EXPECT_EQ(daily.getGcGraceSeconds(), 10);
  // The id was not set by the client; the server assigned it.
  EXPECT_NE(daily.getId(), 0);
  ASSERT_EQ(daily.getColumnMetadata().size(), 1u);
  EXPECT_EQ(daily.getColumnMetadata()[0].getIndexName(), "daily_vcc");
  // The index type was set to 0, so this checks that a set zero is told apart from a field never
  // set.
  EXPECT_TRUE(daily.getColumnMetadata()[0].isIndexTypeSet());
  EXPECT_TRUE(find("system").getColumnFamilies().size() > 0);

  // Starts from the described definition, so the update carries the id the server assigned along
  // with all the other settings.
  libcassandra::ColumnFamilyDefinition changed = daily;
  changed.setComment("changed");
  m_client->updateColumnFamily(changed);
  EXPECT_EQ(find("Reports").getColumnFamilies()[0].getComment(), "changed");
  // Stored columns are already sorted by the old comparator, so the change to LongType has to be
  // refused.
  changed.setComparatorType("LongType");
  EXPECT_THROW(m_client->updateColumnFamily(changed), cass::InvalidRequestException);

  // Reuses the definition from the beginning of the test and changes only its options.
  keyspace.setStrategyOptions({{"replication_factor", "2"}});
  m_client->updateKeyspace(keyspace);
  EXPECT_EQ(find("Reports").getStrategyOptions().at("replication_factor"), "2");

  m_client->dropColumnFamily("Daily");
  EXPECT_TRUE(find("Reports").getColumnFamilies().empty());
  m_client->dropKeyspace("Reports");
  EXPECT_THROW(find("Reports"), std::runtime_error);
}

TEST_F(CassandraClientTest, SchemaRefusals) {
  libcassandra::KeyspaceDefinition noFactor("Other");  // SimpleStrategy needs a replication factor
  EXPECT_THROW(m_client->createKeyspace(noFactor), cass::InvalidRequestException);
  // Differs from the fixture's "Agent" only in case: keyspace names that match apart from case
  // count as duplicates.
  libcassandra::KeyspaceDefinition duplicate("agent");
  duplicate.setStrategyOptions({{"replication_factor", "1"}});
  EXPECT_THROW(m_client->createKeyspace(duplicate), cass::InvalidRequestException);
  EXPECT_THROW(m_client->dropKeyspace("system"), cass::InvalidRequestException);
  EXPECT_THROW(m_client->setKeyspace("Nowhere"), cass::InvalidRequestException);
  // setKeyspace records the name only after the server accepts it, so the failed switch leaves the
  // client where it was.
  EXPECT_EQ(m_client->getCurrentKeyspace(), "Agent");

  libcassandra::ColumnFamilyDefinition family;
  family.setKeyspaceName("Agent");
  family.setName("Users");
  // The fixture already has a Users family in this keyspace.
  EXPECT_THROW(m_client->createColumnFamily(family), cass::InvalidRequestException);
  // A new name removes the first reason for refusal, so the unknown comparator is what the next
  // call fails on.
  family.setName("Odd");
  family.setComparatorType("NoSuchType");
  EXPECT_THROW(m_client->createColumnFamily(family), cass::InvalidRequestException);
}

}  // namespace
