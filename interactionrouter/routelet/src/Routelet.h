// "CRoutelet": plays one or more interaction-router nodes (and, on request,
// a cluster time server) for a Lua test of a proxy. The test function runs
// as a coroutine on the harness's worker thread; its waits yield, and the
// event, a time-out or a timer resumes it there. The Lua thread that called
// StartTest stays blocked until the test is over, so one thread at a time
// uses the Lua state.
//
//   local routelet = require "routelet"
//   local harness = routelet.CRoutelet("cluster-1")
//   harness:StartTest({ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = 7000}, function()
//     local ok, greeting = harness:WaitNodeConnected(5000)
//     local ok, request, node = harness:WaitRequest(5000)
//     harness:ReplyCommand({result = "OK"})
//   end)
#pragma once

#include "AsyncCaller.h"
#include "IRServer.h"
#include "JSONObject.h"
#include "luagate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Routelet {

typedef std::function<void(const JSONObject&)> ReplyFunction;

struct ReceivedRequest {
  JSONObject request;
  int server;  // node index from 0
  ReplyFunction callback;
  // Until the test takes the request, it holds its node's reading.
  NNetwork::TakenFunction taken;
};

struct serverDefinition {
  std::string type;
  std::string IP;
  int port;
};

// What a wait of the test function waits for, and for how long.
struct Wait {
  enum Kind { NodeConnected, Request, AsyncReply, Sleep } kind;
  int number;     // AsyncReply: the command's number
  int timeoutMs;  // 0: without limit (Sleep always has one)
};

// The longest time-out a wait takes, in ms: what the worker's timers hold.
const int kLongestWaitMs = INT32_MAX;

// A time-out checked to lie in 0 to kLongestWaitMs, in whole ms (truncated);
// one below 1 ms but above 0 still ends its wait, rather than lifting the limit.
inline int WaitMs(lua_Number timeout) { return timeout > 0 && timeout < 1 ? 1 : static_cast<int>(timeout); }

class CIRCallbacks;

// What the network threads, the worker and the Lua methods share. Network
// handlers and timers hold it weakly, so nothing of theirs outlives the
// harness; the Lua state is only touched on the worker (and by StartTest
// before the test starts).
struct CShared : std::enable_shared_from_this<CShared> {
  std::recursive_mutex m_luaMutex;
  std::condition_variable_any m_conditionFinish;
  lua_State* m_mainCoroutine = nullptr;
  bool m_testOver = false;        // set once; nothing resumes the coroutine after it
  bool m_finishRequested = false;  // FinishTest: over at the next yield
  std::vector<std::shared_ptr<CIRCallbacks>> m_callbacks;
  bool m_logRequests = false;
  ReplyFunction m_responseCallback;
  bool m_isSleeping = false;
  bool m_allConnected = false;
  JSONObject m_lastConnectionMessage;
  bool m_waitingAllConnected = false;
  bool m_waitingRequest = false;
  int m_waitingAsyncReply = -1;
  int m_nextAsyncReplyNumber = 0;
  std::deque<ReceivedRequest> m_requestQueue;
  std::map<int, JSONObject> m_receivedAsyncReplies;
  int m_ticket = 0;
  // The wait the test function noted last before yielding for it. It is
  // armed only once the test has yielded: where Lua refuses the yield (Lua
  // 5.1 across pcall), the wait raises and leaves nothing armed.
  std::optional<Wait> m_pendingWait;
  std::string m_proxyType;
  std::string m_proxyIP;
  int m_proxyPort = 0;
  std::shared_ptr<std::atomic<int>> m_globalTimerOffset = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<CAsyncCaller> m_asyncCall = std::make_unique<CAsyncCaller>(1);

  // Pushes the resume values onto the coroutine and gives their count.
  typedef std::function<int(lua_State*)> PushValues;
  // What a wait yields with; any other yield of the test function was not
  // a harness wait's, and nothing would resume it.
  static void* WaitToken();
  // On the worker: resumes the coroutine unless the test is over.
  void ResumeCoroutine(const PushValues& values);
  // From any thread: the resume runs on the worker.
  static void PostResume(const std::weak_ptr<CShared>& shared, const PushValues& values);
  // A timer on the worker that runs only while the harness lives.
  static void AsyncCall(const std::weak_ptr<CShared>& shared, const std::function<void(CShared&)>& function,
                        int delayMs);
  // Under m_luaMutex: takes the wait's event if it has come, as the values
  // the wait gives; else nullptr.
  PushValues TakeEvent(const Wait& wait);

  void ProxyConnected(int serverNumber, const std::string& greeting);
  void HandleRequest(ReceivedRequest received);
  void AsyncReply(int number, const JSONObject& reply, const std::string& ip, const std::string& port);

private:
  // On the worker, once the test has yielded: ends the test when FinishTest
  // asked for it or when no harness wait yielded; else arms the wait, or
  // gives its event when that came meanwhile.
  PushValues AfterYield(lua_State* co);
  // Under m_luaMutex, once the test has yielded for the wait: looked for and
  // armed in one section, so an event that comes on another thread is either
  // taken here (and given) or finds the wait armed and resumes it.
  PushValues Arm(const Wait& wait);
  // Under m_luaMutex as a wait is armed: ends it after delayMs unless the
  // test was resumed since or `stopWaiting` finds it disarmed (its event came
  // first and resumes it); then resumes with `timedOut`.
  void TimeOutWait(int delayMs, bool (*stopWaiting)(CShared&), const PushValues& timedOut);
  // Under m_luaMutex; gives the queued requests, for AnswerOK once the lock is let go.
  std::deque<ReceivedRequest> EndTest();
  static void AnswerOK(const std::deque<ReceivedRequest>& requests);
};

class CIRCallbacks : public NIRServer::IIRCallbacks {
public:
  CIRCallbacks(int serverNumber, const std::weak_ptr<CShared>& stub)
      : m_serverNumber(serverNumber), m_stub(stub) {}
  void ProxyConnected(const std::string& greeting) override;
  void DoStuff(NIRServer::CIRServer node, const JSONObject& request,
               const std::function<void(const JSONObject&)>& reply) override;
  bool Connected() const { return m_connected; }
  void SetConnected() { m_connected = true; }

private:
  const int m_serverNumber;
  const std::weak_ptr<CShared> m_stub;
  std::atomic<bool> m_connected{false};
};

class CRoutelet : public LuaGate::RawObject<CRoutelet> {
public:
  static const char className[];
  static const RegType methods[];

  explicit CRoutelet(lua_State* L);  // argument 1: cluster id
  virtual ~CRoutelet();

  int StartTest(lua_State* L);
  int WaitNodeConnected(lua_State* L);
  int WaitRequest(lua_State* L);
  int ReplyCommand(lua_State* L);
  int Sleep(lua_State* L);
  int FinishTest(lua_State* L);
  int LogInfo(lua_State* L);
  int LogWarning(lua_State* L);
  int LogError(lua_State* L);
  int SendCommand(lua_State* L);
  int SendAsyncCommand(lua_State* L);
  int WaitAsyncCommandReply(lua_State* L);
  int AddCapability(lua_State* L);
  int RemoveCapability(lua_State* L);
  int SetGlobalTimerPort(lua_State* L);
  int SetGlobalTimerOffset(lua_State* L);
  int GetGlobalTime(lua_State* L);

private:
  // False and the message; returns 2.
  static int Fail(lua_State* L, const std::string& message);
  bool InTestCoroutine(lua_State* L);
  // A wait's event when it has come, anywhere; else, inside the test
  // function, the wait is noted and the test yields for it. Elsewhere the
  // caller gets false and a message and nothing is noted.
  int StartWait(lua_State* L, const Wait& wait);
  // The event's values and their count, or the failure; -1: the wait was noted.
  int LookOrNote(lua_State* L, const Wait& wait);
  static int YieldForWait(lua_State* L);
  int Log(lua_State* L, int level);
  int Send(lua_State* L, bool async);
  int ChangeCapability(lua_State* L, bool add);

  std::string m_clusterID;
  std::vector<NIRServer::CIRServer> m_irServer;
  std::shared_ptr<CShared> m_shared;
  std::shared_ptr<NNetwork::CServer> m_globalTimerStub;
};

}  // namespace Routelet
