// The shared state's event side: greetings and requests from the network
// threads, asynchronous replies, and every resume of the test coroutine.
#include "HarnessSteps.h"
#include "JSONLua.h"
#include "Routelet.h"
#include "RouteletLog.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace Routelet {

namespace {

const char kStrayYield[] = "the test function yielded outside a harness wait, and nothing would resume it";

// One line per stack level of the coroutine.
std::string StackTrace(lua_State* co) {
  std::string trace;
  lua_Debug ar;
  // lua_getstack gives 0 past the last level, which ends the walk. A coroutine stopped by an error
  // keeps its call stack, so the trace still shows where the error was raised.
  for (int level = 0; lua_getstack(co, level, &ar); ++level) {
    lua_getinfo(co, "nSl", &ar);
    trace += std::to_string(level) + ": line " + std::to_string(ar.currentline) + " @function \"" +
             (ar.name ? ar.name : "(anonymous)") + "\" defined in " + std::to_string(ar.linedefined) + " (" +
             ar.short_src + ")\n";
  }
  return trace;
}

// Takes the port as a JSON integer or as decimal text: "7000" gives 7000, while "" and "70x" reach
// the throw, as the whole text has to be a number.
int ReadPort(const JSONObject& port) {
  if (port.GetType() == JSONObject::JST_INT) return port.toInt();
  if (port.GetType() == JSONObject::JST_STRING) {
    const std::string text = port.toString();
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX) return static_cast<int>(value);
  }
  throw std::runtime_error("field 'port' must be a integer or a string");
}

}  // namespace

// Only the address counts, as a mark that AfterYield compares with what was yielded; the byte
// behind it is not read.
void* CShared::WaitToken() {
  static const char token = 0;
  return const_cast<char*>(&token);
}

void CShared::ResumeCoroutine(const PushValues& values) {
  // An event that came between a wait's look and its yield resumes the test
  // at once, from here.
  for (PushValues next = values;;) {
    lua_State* co = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
      if (m_testOver || !m_mainCoroutine) return;
      // Each resume gets a new number, so a timer armed for an earlier wait can tell that its wait
      // is over.
      ++m_ticket;
      co = m_mainCoroutine;
    }
    const int base = lua_gettop(co);
    int count = 0;
    try {
      count = next ? next(co) : 0;
    } catch (const std::exception& e) {
      // Values pushed before the exception are dropped, so the test gets exactly false and the
      // message as its wait's results.
      lua_settop(co, base);
      lua_pushboolean(co, 0);
      lua_pushstring(co, e.what());
      count = 2;
    }
    // Run without taking m_luaMutex, so network threads can record their events while the test
    // code is running.
    const int status = lua_resume(co, count);
    if (status == LUA_YIELD) {
      next = AfterYield(co);
      if (next) continue;
      return;
    }
    if (status != 0) {
      const std::string trace = StackTrace(co);
      if (lua_gettop(co) == 0) {
        Logger().Error("Error, no error returned. Stack trace:\n%s", trace.c_str());
      } else if (lua_type(co, -1) == LUA_TSTRING) {
        Logger().Error("Error: %s\nStack trace:\n%s", lua_tostring(co, -1), trace.c_str());
      } else {
        Logger().Error("Error, returned type: %d\nStack trace:\n%s", lua_type(co, -1), trace.c_str());
      }
    }
    std::deque<ReceivedRequest> left;
    {
      std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
      left = EndTest();
    }
    AnswerOK(left);
    return;
  }
}

CShared::PushValues CShared::AfterYield(lua_State* co) {
  // A harness wait yields the token alone; this has to be read before the stack is cleared.
  const bool forWait = lua_gettop(co) == 1 && lua_touserdata(co, 1) == WaitToken();
  lua_settop(co, 0);  // what it yielded; the next resume pushes its own values
  PushValues event;
  bool armed = false, stray = false;
  std::deque<ReceivedRequest> left;
  {
    std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
    // Taken out whatever happens next, so it cannot be armed twice. A wait whose yield Lua refused
    // may still be noted here when the test later yields on its own; forWait tells the two apart.
    const std::optional<Wait> wait = std::exchange(m_pendingWait, std::nullopt);
    // FinishTest wins over an event that has already come: the test is not resumed for it.
    if (m_finishRequested) {
      left = EndTest();
    } else if (!forWait || !wait) {
      stray = true;
    } else {
      event = Arm(*wait);
      armed = !event;
    }
  }
  // The trace is read before EndTest, since that wakes the Lua thread blocked in StartTest, which
  // may then use the Lua state itself.
  if (stray) {
    Logger().Error("Error: %s\nStack trace:\n%s", kStrayYield, StackTrace(co).c_str());
    std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
    left = EndTest();
  }
  AnswerOK(left);
  if (armed) ReachStep(HarnessStep::WaitArmed);
  return event;
}

std::deque<ReceivedRequest> CShared::EndTest() {
  // A wait left armed would swallow a later request or reply.
  m_waitingAllConnected = false;
  m_waitingRequest = false;
  m_waitingAsyncReply = -1;
  m_isSleeping = false;
  m_pendingWait.reset();
  m_testOver = true;
  // No test takes them now: they are answered, and what they hold of the
  // process and of their connections' reading is let go. A request taken and
  // left unanswered is dropped; its sender's time-out applies.
  m_responseCallback = nullptr;
  std::deque<ReceivedRequest> left;
  left.swap(m_requestQueue);
  m_conditionFinish.notify_all();
  return left;
}

void CShared::AnswerOK(const std::deque<ReceivedRequest>& requests) {
  JSONObject ok;
  ok["result"] = "OK";
  for (const ReceivedRequest& request : requests) request.callback(ok);
}

void CShared::PostResume(const std::weak_ptr<CShared>& shared, const PushValues& values) {
  AsyncCall(shared, [values](CShared& self) { self.ResumeCoroutine(values); }, 0);
}

void CShared::AsyncCall(const std::weak_ptr<CShared>& shared, const std::function<void(CShared&)>& function,
                        int delayMs) {
  // Locked once here to reach the worker and again when the timer fires, as the harness may go in
  // between; the timer's weak pointer does not keep it alive.
  auto held = shared.lock();
  if (!held) return;
  held->m_asyncCall->AsyncCall(
      [shared, function] {
        if (auto self = shared.lock()) function(*self);
      },
      delayMs);
}

void CShared::ProxyConnected(int serverNumber, const std::string& greeting) {
  ReachStep(HarnessStep::EventComing);
  std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
  if (serverNumber >= static_cast<int>(m_callbacks.size()) || m_callbacks[serverNumber]->Connected()) return;
  JSONObject message;
  try {
    message = JSONObject::StaticParse(greeting);
    // Both fields are read before either is stored, so a bad greeting leaves the known address as
    // it was and its node unconnected.
    const int port = ReadPort(message["port"]);
    const std::string ip = message["IP"].toString();
    m_proxyPort = port;
    m_proxyIP = ip;
  } catch (const std::exception& e) {
    Logger().Error("CRoutelet::ProxyConnected: Can not parse JSON: %s\nJson:%s", e.what(), greeting.c_str());
    return;
  }
  m_callbacks[serverNumber]->SetConnected();
  // With two nodes, the first greeting returns here and the second goes on, so the test gets the
  // greeting of the node that connected last.
  for (const auto& callbacks : m_callbacks) {
    if (!callbacks->Connected()) return;
  }
  m_allConnected = true;
  m_lastConnectionMessage = message;
  if (m_waitingAllConnected) {
    // Cleared under the lock, so a time-out that comes before the posted resume finds the wait
    // disarmed. The resume is posted rather than run here, as this is not the worker's thread.
    m_waitingAllConnected = false;
    m_asyncCall->AsyncCall(
        [this, message] {
          ResumeCoroutine([message](lua_State* co) {
            lua_pushboolean(co, 1);
            JSON2LuaTable(co, message);
            return 2;
          });
        },
        0);
  }
}

void CShared::HandleRequest(ReceivedRequest received) {
  bool over;
  {
    std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
    if (m_logRequests) {
      Logger().Debug("LuaHandleDoStuff: Received request from server %d: %s", received.server,
                     received.request.Stringify().c_str());
    }
    over = m_testOver;
    if (!over) {
      // With no wait armed the request stays queued, still holding its node's reading, until
      // TakeEvent hands it out or EndTest removes it to be answered.
      if (!m_waitingRequest) {
        m_requestQueue.push_back(std::move(received));
        return;
      }
      m_waitingRequest = false;
      m_responseCallback = received.callback;
    }
  }
  // Nothing takes a request once the test is over: it is answered as the
  // queued ones were.
  if (over) return AnswerOK({received});
  // The node may read on from here, as the test is about to receive this request.
  if (received.taken) received.taken();
  ResumeCoroutine([request = received.request, serverNumber = received.server](lua_State* co) {
    lua_pushboolean(co, 1);
    JSON2LuaTable(co, request);
    lua_pushinteger(co, serverNumber + 1);
    return 3;
  });
}

void CShared::AsyncReply(int number, const JSONObject& reply, const std::string& ip, const std::string& port) {
  ReachStep(HarnessStep::EventComing);
  std::lock_guard<std::recursive_mutex> lock(m_luaMutex);
  // The value -1 means that no reply is awaited. A reply to another number is kept for TakeEvent
  // as JSON alone; an awaited one is handed over with IP and port too.
  if (m_waitingAsyncReply != number) {
    m_receivedAsyncReplies[number] = reply;
    return;
  }
  m_waitingAsyncReply = -1;
  m_asyncCall->AsyncCall(
      [this, reply, ip, port] {
        ResumeCoroutine([reply, ip, port](lua_State* co) {
          lua_pushboolean(co, 1);
          JSON2LuaTable(co, reply);
          lua_pushlstring(co, ip.data(), ip.size());
          lua_pushlstring(co, port.data(), port.size());
          return 4;
        });
      },
      0);
}

void CIRCallbacks::ProxyConnected(const std::string& greeting) {
  if (auto shared = m_stub.lock()) shared->ProxyConnected(m_serverNumber, greeting);
  ReachStep(HarnessStep::GreetingTaken);
}

// The request goes on holding its node's reading on its way to the test.
void CIRCallbacks::DoStuff(NIRServer::CIRServer, const JSONObject& request,
                           const std::function<void(const JSONObject&)>& reply) {
  ReceivedRequest received{request, m_serverNumber, reply, NNetwork::HoldUntilTaken()};
  // HandleRequest may resume the coroutine directly, so it has to run on the worker.
  CShared::AsyncCall(m_stub, [received](CShared& shared) { shared.HandleRequest(received); }, 0);
}

}  // namespace Routelet
