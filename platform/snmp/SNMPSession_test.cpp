// Walks against an agent that never lets them end (tests/snmp/endless_agent.py,
// written from the SNMP layout, not from this layer): each bound of a walk
// cuts it, with small bounds in place of the defaults.
#include "SNMPSession.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char kSubtree[] = ".1.3.6.1.4.1.99999.5";

// The agent as a child process, from its port line to the end of its stdin.
class CEndlessAgent {
 public:
  explicit CEndlessAgent(const char* values) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execlp("python3", "python3", SNMP_TEST_DIR "/endless_agent.py", kSubtree, values, nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    FILE* lines = fdopen(out[0], "r");
    if (std::fscanf(lines, "port %d", &m_port) != 1) m_port = 0;
    std::fclose(lines);
  }
  ~CEndlessAgent() {
    close(m_stdin);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }

  std::string Peer() const { return "udp:127.0.0.1:" + std::to_string(m_port); }
  int Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_port = 0;
};

NSNMP::WalkBounds Unbounded() {
  NSNMP::WalkBounds bounds;
  bounds.entries = SIZE_MAX;
  bounds.bytes = SIZE_MAX;
  bounds.time = std::chrono::hours(1);
  return bounds;
}

TEST(SNMPSessionWalk, EachBoundCutsAWalkThatNeverEnds) {
  NSNMP::CSNMPSession::InitLibrary("snmp_session_test");
  NSNMP::WalkBounds byTime = Unbounded(), byEntries = Unbounded(), byBytes = Unbounded();
  byTime.time = std::chrono::seconds(1);
  byEntries.entries = 5000;
  byBytes.bytes = size_t(1) << 20;
  const struct {
    NSNMP::WalkBounds bounds;
    const char* values;
    bool async;
    const char* cut;
  } cases[] = {
      {byTime, "small", false, "walk cut after 1 s"},
      {byEntries, "small", true, "walk cut at 5000 instances"},
      {byBytes, "large", false, "walk cut at 1 MiB"},
  };
  for (const auto& c : cases) {
    CEndlessAgent agent(c.values);
    ASSERT_NE(0, agent.Port());
    NSNMP::CSNMPSession session(agent.Peer(), c.bounds);
    ASSERT_TRUE(session.Open());
    const auto started = std::chrono::steady_clock::now();
    std::string cut;
    try {
      session.GetTree(NSNMP::CSNMPOid(kSubtree), c.async);
    } catch (const NSNMP::CWalkCut& e) {
      cut = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(c.cut, cut);
    // Past the time bound by at most the request under way (1 s, one retry).
    if (c.bounds.time != Unbounded().time) {
      EXPECT_GE(took, c.bounds.time);
      EXPECT_LT(took, c.bounds.time + std::chrono::seconds(5));
    }
    bool tableCut = false;
    try {
      session.GetTable(NSNMP::CSNMPOid(kSubtree), c.async);
    } catch (const NSNMP::CWalkCut&) {
      tableCut = true;
    }
    EXPECT_TRUE(tableCut) << c.cut;
  }
}

}  // namespace
