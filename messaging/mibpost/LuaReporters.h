// The Lua side of the agent point's objects. The agent thread calls get() of
// a reporter; the reporter posts the question to the event-loop host, which
// later runs SimpleReporterCallback or TableReporterCallback on its Lua
// thread; that calls the reporter's Lua function and answers. get() waits at
// most 10 seconds (steady clock) and answers empty when nothing came.
//
// What is posted is not a pointer but a request id: the callbacks look it up,
// so a stale, repeated or made-up light userdata finds nothing and calls no
// Lua function, and neither does a request already answered.
#pragma once

#include <NorvikInterface.h>
#include <SNMPPoint.h>

#include <lua.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Mibpost {

constexpr std::chrono::seconds kReporterWait{10};

template <class List>
class LuaResponse {
 public:
  explicit LuaResponse(int callbackKey) : m_callbackKey(callbackKey) {}

  int CallbackKey() const { return m_callbackKey; }
  bool Answered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responseReceived;
  }
  // The first answer counts.
  void Answer(List list) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_responseReceived) return;
      m_response = std::move(list);
      m_responseReceived = true;
    }
    m_responseReceivedCond.notify_all();
  }
  // The answer, or an empty list when none came by the deadline.
  List Wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_responseReceivedCond.wait_until(lock, deadline, [this] { return m_responseReceived; });
    return m_responseReceived ? m_response : List();
  }

 private:
  const int m_callbackKey;
  std::mutex m_mutex;
  std::condition_variable m_responseReceivedCond;
  bool m_responseReceived = false;
  List m_response;
};

typedef LuaResponse<NSNMPPoint::CSimpleList> LuaSimpleResponse;
typedef LuaResponse<std::vector<NSNMPPoint::CTableRow>> LuaTableResponse;

// A reporter of either kind: Interface is the agent point's object interface,
// Response the response type, kPost the module function the host runs.
template <class Interface, class Response, const char* const* kPost>
class LuaReporter : public Interface {
 public:
  typedef decltype(std::declval<Interface&>().get()) List;

  LuaReporter(int callbackKey, Norvik::CHostBinding host) : m_callbackKey(callbackKey), m_host(std::move(host)) {}

  List get() override;
  // Answers every request in flight with an empty list; later ones answer
  // empty at once.
  void TimeoutRequests();

 private:
  std::mutex m_mutex;  // guards the two below
  const int m_callbackKey;
  std::map<uintptr_t, std::shared_ptr<Response>> m_responseHandlers;  // by request id
  bool m_closing = false;
  const Norvik::CHostBinding m_host;
};

extern const char* const kSimplePost;
extern const char* const kTablePost;

typedef LuaReporter<NSNMPPoint::ISNMPSimpleObject, LuaSimpleResponse, &kSimplePost> LuaSimpleReporter;
typedef LuaReporter<NSNMPPoint::ISNMPTableObject, LuaTableResponse, &kTablePost> LuaTableReporter;

// The module functions the host calls: (key, handle) -> true.
int SimpleReporterCallback(lua_State* L);
int TableReporterCallback(lua_State* L);

}  // namespace Mibpost
