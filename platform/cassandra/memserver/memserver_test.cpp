// The in-memory server on its own: malformed input on the wire, fixtures,
// and the parts of Cassandra's model that the client test does not reach.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Server.h"
#include "libcassandra/cassandra.h"
#include "libcassandra/connection.h"
#include "libcassandra/util.h"
#include "testing/PatientTimeouts.h"

namespace cass = org::apache::cassandra;
using memcassandra::CStore;

namespace {

// Big-endian bytes, as Thrift's binary protocol sends integers: 3 becomes 00 00 00 03. The
// unsigned parameter lets a case set the top bit, so 0x80000000 reads as a negative length on the
// other side.
std::string Int32(uint32_t value) {
  uint32_t big = htonl(value);
  return std::string(reinterpret_cast<const char*>(&big), 4);
}

std::string Int16(uint16_t value) {
  uint16_t big = htons(value);
  return std::string(reinterpret_cast<const char*>(&big), 2);
}

// A strict binary CALL message header for the named method.
std::string Call(const std::string& method) { return Int32(0x80010001) + Int32(method.size()) + method + Int32(1); }

// The prefix counts the message alone, not its own four bytes. Cases that need a wrong length
// build the prefix by hand instead.
std::string Frame(const std::string& message) { return Int32(message.size()) + message; }

// Sends raw bytes and reads until the server closes the connection; returns
// what came back, or "timeout" when the server neither answered nor closed
// for a minute (which a loaded machine never takes).
std::string Exchange(int port, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{60, 0};
  // The limit applies to each recv below, not to the whole exchange.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "no connection";
  }
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Half-closes the connection so the server sees the end of input while its reply can still be
  // read. Without it, a frame announcing 100 bytes and carrying 3 would leave the server waiting
  // for the other 97.
  shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) break;
    // Any receive error ends up here, and it replaces whatever part of a reply had already
    // arrived.
    if (got < 0) {
      reply = "timeout";
      break;
    }
    reply.append(buffer, got);
  }
  close(fd);
  return reply;
}

// Each family covers a different storage rule: text names, LongType names with an integer key and
// a list value, super columns, and a counter. Column sets appear both as an object and as an array
// of pairs. The tests below rely on these exact keys and values.
const char* const FIXTURE = R"json({"keyspaces": [{"name": "Agent", "column_families": [
  {"name": "Users", "comparator_type": "UTF8Type",
   "rows": [{"key": "a@v", "columns": {"Name": "Ann", "Id": "a"}},
            {"key": "b@v", "columns": [["Name", "Bob"]]}]},
  {"name": "Numbers", "comparator_type": "LongType", "rows": [{"key": 7, "columns": [[1, "one"], [-1, ["x", 2]]]}]},
  {"name": "Addresses", "column_type": "Super",
   "rows": [{"key": "a@v", "super_columns": [["CALL", {"address_id": "100"}]]}]},
  {"name": "Hits", "default_validation_class": "CounterColumnType", "rows": [{"key": "k", "columns": {"n": 3}}]}]},
  {"name": "Provisioning", "strategy_class": "NetworkTopologyStrategy", "strategy_options": {"dc1": "2"},
   "column_families": [{"name": "RealTimeLapses"}]}]})json";

// Gives each test its own store, freshly loaded from FIXTURE, so writes in one test cannot be seen
// in another. Tests either call the store directly or share it with a CServer and go over the
// wire.
class MemServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_store = std::make_shared<CStore>();
    memcassandra::LoadFixture(*m_store, FIXTURE);
  }

  static cass::ColumnParent Parent(const std::string& family) {
    cass::ColumnParent parent;
    parent.column_family = family;
    return parent;
  }

  // An unbounded slice: start and finish stay empty. The range has to go in through the __set_
  // function, which also marks the optional field as present.
  static cass::SlicePredicate All() {
    cass::SlicePredicate predicate;
    predicate.__set_slice_range(cass::SliceRange());
    return predicate;
  }

  // Lists the names in the order the store returns them, always from keyspace Agent. It suits
  // plain and super columns only: counters come back in counter_column, which is not looked at
  // here.
  std::vector<std::string> Names(const std::string& family, const std::string& key) {
    std::vector<std::string> names;
    for (const auto& item : m_store->GetSlice("Agent", key, Parent(family), All()))
      names.push_back(item.__isset.column ? item.column.name : item.super_column.name);
    return names;
  }

  std::shared_ptr<CStore> m_store;
};

// Sends each broken input over its own connection and then reads through the real client, so a
// server that survives the input but stops serving also fails the test.
TEST_F(MemServerTest, RefusesMalformedFramesWithoutFallingOver) {
  memcassandra::CServer server(m_store);
  server.Start();
  // The first four cases break the framing itself. From "unversioned message" on, the outer length
  // is correct, so only decoding the message can reveal the problem: the oversized string, for
  // example, claims 0x7ffffff0 bytes and carries the 5 of "Agent".
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"frame longer than the limit", Int32(0x7fffffff) + "abc"},
      {"negative frame length", Int32(0x80000000) + "abc"},
      {"empty frame", Int32(0)},
      {"frame cut short", Int32(100) + "abc"},
      {"unversioned message", Frame(Int32(3) + "get" + std::string(1, '\1') + Int32(1))},
      {"garbage", Frame(std::string(64, '\xfe'))},
      {"arguments cut short", Frame(Call("get_slice") + std::string("\x0b", 1) + Int16(1) + Int32(50) + "k")},
      {"list claiming a billion keys",
       Frame(Call("multiget_slice") + std::string("\x0f", 1) + Int16(1) + std::string("\x0b", 1) +
             Int32(0x40000000) + std::string(1, '\0'))},
      {"string longer than its frame",
       Frame(Call("set_keyspace") + std::string("\x0b", 1) + Int16(1) + Int32(0x7ffffff0) + "Agent")},
      {"field type byte naming no type", Frame(Call("get") + "\x55" + Int16(1) + std::string(1, '\0'))},
      {"list element type naming no type",
       Frame(Call("multiget_slice") + std::string("\x0f", 1) + Int16(1) + "\x55" + Int32(1) + "k")},
      {"message type naming no message", Frame(Int32(0x80010055) + Int32(3) + "get" + Int32(1))},
  };
  // Either an answer or a closed connection will do; what must not happen is that the peer is left
  // waiting.
  for (const auto& c : cases) EXPECT_NE(Exchange(server.Port(), c.bytes), "timeout") << c.what;

  // An unknown call is answered with an application exception, not a hang-up.
  std::string reply = Exchange(server.Port(), Frame(Call("execute_cql3_query") + std::string(1, '\0')));
  // The reply has to repeat the method name, which tells an answer from a bare close, where the
  // reply would be empty.
  EXPECT_NE(reply.find("execute_cql3_query"), std::string::npos);

  // Runs against the same server instance after all the bad input; "Ann" comes from the fixture's
  // row a@v.
  libcassandra::CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", server.Port());
  EXPECT_EQ(libcassandra::ManagedCassandra("Agent", pool).getColumnValue("a@v", "Users", "Name"), "Ann");
}

// Checks that the loader encodes JSON values by the family's declared types, not as their JSON
// text.
TEST_F(MemServerTest, LoadsFixtureValuesAsTyped) {
  EXPECT_EQ(Names("Users", "b@v"), (std::vector<std::string>{"Name"}));
  // The integer key 7 is stored as eight bytes, so it must be looked up in that form. The expected
  // order is numeric: -1 comes before 1, although its bytes, all FF, would sort after those of 1.
  EXPECT_EQ(Names("Numbers", libcassandra::serializeLong(7)),
            (std::vector<std::string>{libcassandra::serializeLong(-1), libcassandra::serializeLong(1)}));
  cass::ColumnPath path;
  path.column_family = "Numbers";
  path.__set_column(libcassandra::serializeLong(-1));
  // The list ["x", 2] is stored as a composite: each part is a two-byte length, the bytes and a
  // zero byte. That gives 00 01 x 00, then 00 08, the eight bytes of 2 and 00, 15 bytes in all.
  // The explicit length 6 keeps the zeros inside the literal.
  EXPECT_EQ(m_store->Get("Agent", libcassandra::serializeLong(7), path).column.value,
            std::string("\0\1x\0\0\x08", 6) + libcassandra::serializeLong(2) + std::string(1, '\0'));
  path.column_family = "Hits";
  path.__set_column("n");
  // A counter is returned in counter_column, so reading column.value here would not show the 3.
  EXPECT_EQ(m_store->Get("Agent", "k", path).counter_column.value, 3);
  // The fixture gives only the short class name; the store reports it with its package in front.
  EXPECT_EQ(m_store->DescribeKeyspace("Provisioning").strategy_class,
            "org.apache.cassandra.locator.NetworkTopologyStrategy");
}

// Pairs each broken fixture with a piece of the message it must produce. The pieces include the
// place of the error, with rows counted from 1, so rewording the loader's messages can break this
// test.
TEST(MemServerFixture, ReportsWhatIsWrong) {
  const struct {
    std::string json, fragment;
  } cases[] = {
      {"{", "not valid JSON"},
      {"{}", "\"keyspaces\" array"},
      {R"({"keyspaces": [{"column_families": []}]})", "\"name\" must be a string"},
      {R"({"keyspaces": [{"name": "K", "strategy_options": {}}]})", "replication_factor"},
      {R"({"keyspaces": [{"name": "K", "column_families": [{"name": "F", "comparator_type": "LongType",
           "rows": [{"key": "k", "columns": {"abc": "v"}}]}]}]})",
       "keyspace K column family F row 1: Invalid column name"},
      {R"({"keyspaces": [{"name": "K", "column_families": [{"name": "C",
           "default_validation_class": "CounterColumnType", "rows": [{"key": "k", "columns": {"n": "x"}}]}]}]})",
       "a counter must be an integer"},
      {R"({"keyspaces": [{"name": "K", "column_families": [{"name": "F", "rows": [{"key": true}]}]}]})",
       "row 1 key"},
      {R"({"keyspaces": [{"name": "K", "column_families": [{"name": "F", "rows": {"k": {}}}]}]})",
       "\"rows\" must be an array"},
  };
  // A new store for each case keeps whatever a failed load left behind out of the next one. An
  // exception that is not a runtime_error escapes the loop and fails the test.
  for (const auto& c : cases) {
    CStore store;
    try {
      memcassandra::LoadFixture(store, c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

// Narrows a row of four columns step by step and checks after each batch which names are left.
TEST_F(MemServerTest, BatchDeletionsByNameRangeAndSuperColumn) {
  for (const char* name : {"c1", "c2", "c3", "c4"}) {
    cass::Column column;
    column.__set_name(name);
    column.__set_value("v");
    column.__set_timestamp(10);
    m_store->Insert("Agent", "x@v", Parent("Users"), column);
  }
  // Builds a mutation holding only a deletion. A null predicate leaves out the column selection,
  // so the deletion covers the whole row, or the whole super column when one is named.
  auto deletion = [](const cass::SlicePredicate* predicate, int64_t timestamp, const std::string& super = "") {
    cass::Mutation mutation;
    mutation.__isset.deletion = true;
    mutation.deletion.__set_timestamp(timestamp);
    if (predicate) mutation.deletion.__set_predicate(*predicate);
    if (!super.empty()) mutation.deletion.__set_super_column(super);
    return mutation;
  };
  // One batch mixes both ways of selecting: c1 goes by name, c3 and c4 by a range that includes
  // both ends, and c2 stays. The deletions carry timestamp 10, the same as the columns, so a tie
  // has to go to the deletion.
  cass::SlicePredicate byName;
  byName.__set_column_names({"c1"});
  cass::SlicePredicate byRange = All();
  byRange.slice_range.start = "c3";
  byRange.slice_range.finish = "c4";
  m_store->BatchMutate("Agent", {{"x@v", {{"Users", {deletion(&byName, 10), deletion(&byRange, 10)}}}}});
  EXPECT_EQ(Names("Users", "x@v"), (std::vector<std::string>{"c2"}));

  m_store->BatchMutate("Agent", {{"x@v", {{"Users", {deletion(nullptr, 9)}}}}});  // older than the data
  EXPECT_EQ(Names("Users", "x@v"), (std::vector<std::string>{"c2"}));

  // CALL is the only super column in this row, so removing it leaves nothing to list.
  m_store->BatchMutate("Agent", {{"a@v", {{"Addresses", {deletion(nullptr, 10, "CALL")}}}}});
  EXPECT_TRUE(Names("Addresses", "a@v").empty());

  // A deletion without a timestamp, or a mutation that is both, refuses the batch.
  cass::Mutation noTimestamp = deletion(nullptr, 0);
  // Clears only the presence flag. The value 0 remains in the struct, so the store has to look at
  // the flag, not at the number.
  noTimestamp.deletion.__isset.timestamp = false;
  cass::Mutation both = deletion(nullptr, 1);
  both.__isset.column_or_supercolumn = true;
  for (const cass::Mutation& bad : {noTimestamp, both})
    EXPECT_THROW(m_store->BatchMutate("Agent", {{"x@v", {{"Users", {bad}}}}}), cass::InvalidRequestException);
  // The refused batches must have changed nothing.
  EXPECT_EQ(Names("Users", "x@v"), (std::vector<std::string>{"c2"}));
}

// Calls the store directly, without a server, and expects the exception type a Thrift client would
// be sent.
TEST_F(MemServerTest, RefusesWhatCassandraRefuses) {
  // Name and value are set but no timestamp, which is the one thing wrong with the insert below.
  cass::Column column;
  column.__set_name("c");
  column.__set_value("v");
  // Names the family only; the missing column is what Get must refuse.
  cass::ColumnPath path;
  path.column_family = "Users";
  const struct {
    const char* what;
    // Wrapping each call in a function delays it until EXPECT_THROW runs it; called while the
    // table is built, the first one would throw out of the test.
    std::function<void()> call;
  } cases[] = {
      {"no keyspace", [&] { m_store->GetSlice("", "k", Parent("Users"), All()); }},
      {"unknown family", [&] { m_store->GetSlice("Agent", "k", Parent("Nope"), All()); }},
      {"empty key", [&] { m_store->GetSlice("Agent", "", Parent("Users"), All()); }},
      {"column without timestamp", [&] { m_store->Insert("Agent", "k", Parent("Users"), column); }},
      {"path without column", [&] { m_store->Get("Agent", "k", path); }},
      {"write to system", [&] { m_store->Truncate("system", "local"); }},
      {"negative count",
       [&] {
         cass::SlicePredicate predicate = All();
         predicate.slice_range.count = -1;
         m_store->GetSlice("Agent", "k", Parent("Users"), predicate);
       }},
      {"reversed key range",
       [&] {
         cass::KeyRange range;
         range.__set_start_key("b");
         range.__set_end_key("a");
         m_store->GetRangeSlices("Agent", Parent("Users"), All(), range);
       }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.call(), cass::InvalidRequestException) << c.what;
}

// Enum fields arrive as any i32 a peer chooses.
TEST_F(MemServerTest, RefusesEnumValuesItDoesNotKnow) {
  // Server and test share one store, so what the client changes over the wire can be checked on
  // m_store directly.
  memcassandra::CServer server(m_store);
  server.Start();
  libcassandra::Connection connection("127.0.0.1", server.Port(), PatientTimeouts());
  connection.SetKeyspace("Agent");
  cass::CassandraClient& client = connection.Client();
  // The cast puts a number that the enum does not declare into the request, as a foreign peer
  // could.
  auto level = [](int32_t raw) { return static_cast<cass::ConsistencyLevel::type>(raw); };
  auto expression = [](int32_t op) {
    cass::IndexExpression expression;
    expression.column_name = "Name";
    expression.op = static_cast<cass::IndexOperator::type>(op);
    expression.value = "Ann";
    return expression;
  };
  // Everything but the index type is valid, so the same definition serves for the refused case and
  // for the accepted one at the end.
  auto indexedFamily = [](int32_t indexType) {
    cass::ColumnDef column;
    column.name = "Name";
    column.validation_class = "UTF8Type";
    column.__set_index_type(static_cast<cass::IndexType::type>(indexType));
    cass::CfDef family;
    family.keyspace = "Agent";
    family.name = "Indexed";
    family.__set_column_metadata({column});
    return family;
  };
  // Output parameters the generated client calls require; their contents are not examined.
  std::vector<cass::ColumnOrSuperColumn> columns;
  std::vector<cass::KeySlice> slices;
  std::string version;
  const struct {
    const char* what;
    std::function<void()> call;
    const char* why;
  } cases[] = {
      {"consistency 200", [&] { client.get_slice(columns, "a@v", Parent("Users"), All(), level(200)); },
       "invalid consistency level 200"},
      {"consistency -7", [&] { client.get_slice(columns, "a@v", Parent("Users"), All(), level(-7)); },
       "invalid consistency level -7"},
      {"consistency 1000 on a write",
       [&] { client.remove("a@v", cass::ColumnPath(), 1, level(1000)); }, "invalid consistency level 1000"},
      {"index operator 77",
       [&] {
         cass::IndexClause clause;
         clause.expressions = {expression(77)};
         client.get_indexed_slices(slices, Parent("Users"), clause, All(), cass::ConsistencyLevel::ONE);
       },
       "invalid index operator 77"},
      {"row filter operator -1",
       [&] {
         cass::KeyRange range;
         range.__set_start_key("");
         range.__set_end_key("");
         range.__set_row_filter({expression(-1)});
         client.get_range_slices(slices, Parent("Users"), All(), range, cass::ConsistencyLevel::ONE);
       },
       "invalid index operator -1"},
      {"index type 77", [&] { client.system_add_column_family(version, indexedFamily(77)); },
       "invalid index type 77"},
  };
  // Compares the whole text, not just the exception type. The write case also passes an empty
  // ColumnPath, so it succeeds only if the consistency level is checked before the path.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const cass::InvalidRequestException& refusal) {
      EXPECT_EQ(refusal.why, c.why) << c.what;
    }
  }
  // The refused family was not stored; a known index type still is.
  EXPECT_THROW(m_store->GetSlice("Agent", "k", Parent("Indexed"), All()), cass::InvalidRequestException);
  // Adding the family under the same name works because the refused attempt left nothing behind.
  // The slice below is then empty instead of throwing for an unknown family.
  client.system_add_column_family(version, indexedFamily(cass::IndexType::KEYS));
  EXPECT_TRUE(m_store->GetSlice("Agent", "k", Parent("Indexed"), All()).empty());
}

// Adds in both directions across the 64-bit limit. 3 plus the maximum, 2^63 - 1, is 2^63 + 2,
// which wraps to the minimum plus 2; taking 3 away again passes below the minimum and lands on the
// maximum.
TEST_F(MemServerTest, CountersWrapAroundAsJavaLongsDo) {
  cass::CounterColumn add;
  add.name = "n";  // the fixture's counter holds 3
  add.value = std::numeric_limits<int64_t>::max();
  m_store->Add("Agent", "k", Parent("Hits"), add);
  // Reads the row again on each call; at(0) throws if the counter is missing.
  auto read = [&] { return m_store->GetSlice("Agent", "k", Parent("Hits"), All()).at(0).counter_column.value; };
  EXPECT_EQ(std::numeric_limits<int64_t>::min() + 2, read());
  add.value = -3;
  m_store->Add("Agent", "k", Parent("Hits"), add);
  EXPECT_EQ(std::numeric_limits<int64_t>::max(), read());
}

// Runs the built program as a child process and checks its outward contract: the port on the first
// line of output, the fixture served, and a normal exit on SIGTERM.
TEST(MemServerProgram, ServesItsFixtureUntilTerminated) {
  std::string path = testing::TempDir() + "memserver_fixture.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child opens it.
  std::ofstream(path) << R"({"keyspaces": [{"name": "Demo", "column_families": [
      {"name": "Users", "rows": [{"key": "k", "columns": {"Name": "Ann"}}]}]}]})";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The cast gives the
    // variadic call a null of pointer type as its end mark.
    execl(MEMSERVER_PATH, MEMSERVER_PATH, "--port", "0", path.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the test process's exit handlers a
    // second time in the child.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a child that dies early shows up as end of
  // file below, not as an endless wait.
  close(out[1]);
  FILE* output = fdopen(out[0], "r");
  int port = 0;
  // Blocks until the program prints its port, which it does only after Start has returned, so the
  // client below can connect at once.
  ASSERT_EQ(fscanf(output, "%d", &port), 1);
  fclose(output);

  libcassandra::CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", port);
  EXPECT_EQ(libcassandra::ManagedCassandra("Demo", pool).getColumnValue("k", "Users", "Name"), "Ann");

  // The program blocks SIGTERM before it prints the port, so the signal is kept for its sigwait
  // and cannot kill it outright.
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED tells a return from main apart from death by the signal, which would also end the
  // wait.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
