// A stand-in for the event-loop host in tests: it owns no Lua state, it
// serves one. Install() publishes `process` in that state; Post() queues calls
// from any thread; Pump() runs them on the thread that calls it (the state's
// Lua thread), each as package.loaded[module][function](key, lightuserdata)
// under pcall with debug.traceback as message handler, errors recorded.
//
//   Norvik::CTestHost host(L);
//   host.Install();
//   ... require the module, make native threads post ...
//   host.Pump(100);            // waits up to 100 ms for the first post
//   EXPECT_TRUE(host.TakeErrors().empty());
//   host.Close();              // runs what is still queued; later posts fail
//
// The record's norvik_post takes no context, so each live host holds one of a
// small table of post functions; more live hosts than that is an error.
#pragma once

#include "NorvikInterface.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Norvik {

class CTestHost {
public:
  static constexpr std::size_t kMaxHosts = 8;

  // How Install() publishes the host; the defaults make a proper host, the
  // others make the faults a module's load check must refuse.
  struct CInstall {
    enum class Api { Full, Missing, Light, Short };
    int32_t version = kInterfaceVersion;
    Api api = Api::Full;
    bool norvik = true;  // false: no global "process" at all
  };

  // Takes a post function; throws std::runtime_error when all are taken.
  explicit CTestHost(lua_State* L);
  ~CTestHost();  // Close(), then gives the post function back
  CTestHost(const CTestHost&) = delete;
  CTestHost& operator=(const CTestHost&) = delete;

  // On the Lua thread: sets the global "process".
  void Install(const CInstall& how);
  void Install() { Install(CInstall()); }
  const NorvikModuleInterface& Record() const { return m_record; }

  // Any thread: copies the names and queues the call; never waits for Lua.
  // False once the host is closed.
  bool Post(const char* module, const char* function, int key, void* pointer);

  // On the Lua thread: waits up to waitMs for a post, then runs every queued
  // post (and those they post in turn) until none is left or waitMs passed.
  // Gives the number of calls made.
  int Pump(int waitMs);
  std::size_t Pending() const;
  // The messages (with traceback) of calls that raised, oldest first; cleared.
  std::vector<std::string> TakeErrors();

  // On the Lua thread: runs what is queued, then refuses every later post.
  void Close();

private:
  struct CPost {
    std::string module;
    std::string function;
    int key;
    void* pointer;
  };

  void Run(const CPost& post);

  lua_State* const L;
  std::size_t m_slot;
  NorvikModuleInterface m_record;
  mutable std::mutex m_mutex;  // guards the queue, m_closed and the errors
  std::condition_variable m_posted;
  std::deque<CPost> m_queue;
  std::atomic<std::size_t> m_queued{0};  // m_queue's size, read without the lock
  bool m_closed = false;
  std::vector<std::string> m_errors;
};

}  // namespace Norvik
