// Replies that a hostile node crafts (testpeer/hostile_cassandra.py, written
// from Thrift's framed binary layout alone) end the call at once with a
// protocol error, and the calling process's memory stays bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libcassandra/cassandra.h"
#include "libcassandra/cassandra_pool.h"
#include "testing/PatientTimeouts.h"

namespace cass = org::apache::cassandra;

namespace {

// The peer with one case, stopped by closing its input.
class CHostilePeer {
public:
  explicit CHostilePeer(const std::string& replyCase) {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      close(input[1]);
      close(output[0]);
      execl(PYTHON3, PYTHON3, HOSTILE_PEER, replyCase.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    FILE* lines = fdopen(output[0], "r");
    if (fscanf(lines, "port %d", &m_port) != 1) m_port = 0;
    fclose(lines);
  }
  ~CHostilePeer() {
    if (m_input >= 0) close(m_input);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  int Port() const { return m_port; }

private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_port = 0;
};

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + line.find(':') + 1);
  return -1;
}

struct Outcome {
  int status = -1;    // the child's wait status
  long growthKb = 0;  // its peak resident memory above what it held before the call
  std::string text;   // the error, or the number of columns read
};

// One get_slice against the peer, made in a child process: its peak memory is
// its own, and a sanitizer's abort or the allocator's failure shows in its
// exit status instead of ending the test program.
Outcome SliceFrom(int port) {
  int result[2];
  if (pipe(result) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    std::string text;
    libcassandra::CassandraPool pool;
    // Every case ends on what the peer sends, and a large reply takes
    // seconds to read on a busy machine.
    pool.SetTimeouts(PatientTimeouts());
    pool.Seed("127.0.0.1", port);
    libcassandra::ManagedCassandra client("", pool);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    cass::ColumnParent parent;
    parent.column_family = "Users";
    cass::SlicePredicate predicate;
    predicate.__set_slice_range(cass::SliceRange());
    try {
      text = std::to_string(client.getSliceRange("k", parent, predicate, cass::ConsistencyLevel::ONE).size());
    } catch (const std::exception& e) {
      text = e.what();
    }
    text = std::to_string(StatusKb("VmHWM") - before) + " " + text;
    (void)!write(result[1], text.data(), text.size());
    _exit(0);
  }
  close(result[1]);
  Outcome outcome;
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = read(result[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(result[0]);
  waitpid(child, &outcome.status, 0);
  size_t blank = text.find(' ');
  if (blank != std::string::npos) {
    outcome.growthKb = std::atol(text.c_str());
    outcome.text = text.substr(blank + 1);
  }
  return outcome;
}

const long BOUND_KB = 64 * 1024;

TEST(HostileCassandraReply, EndsTheCallWithAProtocolErrorAndBoundedMemory) {
  const struct {
    const char* replyCase;
    const char* error;
  } cases[] = {
      {"string", "string longer than the frame holds"},
      {"list", "more entries than the frame holds"},
      {"count", "more entries than the frame holds"},
      {"entries", "too many entries in one message"},
      {"i64s", "more entries than the frame holds"},
      {"map", "more entries than the frame holds"},
      {"fieldtype", "invalid TType"},
      {"messagetype", "invalid message type"},
  };
  for (const auto& c : cases) {
    CHostilePeer peer(c.replyCase);
    ASSERT_NE(peer.Port(), 0);
    Outcome outcome = SliceFrom(peer.Port());
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
        << c.replyCase << ": the calling process ended with wait status " << outcome.status;
    EXPECT_NE(outcome.text.find(c.error), std::string::npos) << c.replyCase << ": " << outcome.text;
    EXPECT_LT(outcome.growthKb, BOUND_KB) << c.replyCase;
  }
}

// The limits sit well above what a real node sends.
TEST(HostileCassandraReply, LargeWellFormedReplyStillReads) {
  CHostilePeer peer("columns:200000");
  ASSERT_NE(peer.Port(), 0);
  Outcome outcome = SliceFrom(peer.Port());
  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
  EXPECT_EQ(outcome.text, "200000");
}

}  // namespace
