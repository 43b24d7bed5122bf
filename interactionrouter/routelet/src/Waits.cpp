// The worker's side of the waits: a wait's event taken when it has come, the
// wait armed once the test has yielded for it, and its time-out.
#include "HarnessSteps.h"
#include "JSONLua.h"
#include "Routelet.h"

#include <utility>

namespace Routelet {

namespace {

int PushTrue(lua_State* co) {
  lua_pushboolean(co, 1);
  return 1;
}

int PushNodeTimeOut(lua_State* co) {
  lua_pushboolean(co, 0);
  lua_pushliteral(co, "Error, timeout waiting node connection");
  return 2;
}

// Each disarms its wait and says whether it was still armed. A request or a
// reply that timed out also forgets the request last handed to the test.
bool StopWaitingNode(CShared& shared) { return std::exchange(shared.m_waitingAllConnected, false); }

bool StopWaitingRequest(CShared& shared) {
  if (!std::exchange(shared.m_waitingRequest, false)) return false;
  shared.m_responseCallback = nullptr;
  return true;
}

bool StopWaitingReply(CShared& shared) {
  if (std::exchange(shared.m_waitingAsyncReply, -1) == -1) return false;
  shared.m_responseCallback = nullptr;
  return true;
}

bool StopSleeping(CShared& shared) { return std::exchange(shared.m_isSleeping, false); }

}  // namespace

CShared::PushValues CShared::TakeEvent(const Wait& wait) {
  switch (wait.kind) {
    case Wait::NodeConnected:
      // The greeting is not used up: once all nodes have connected, each later wait for them gets
      // the last one at once.
      if (!m_allConnected) return nullptr;
      return [greeting = m_lastConnectionMessage](lua_State* L) {
        lua_pushboolean(L, 1);
        JSON2LuaTable(L, greeting);
        return 2;
      };
    case Wait::Request: {
      if (m_requestQueue.empty()) return nullptr;
      ReceivedRequest next = std::move(m_requestQueue.front());
      m_requestQueue.pop_front();
      // From here the test's reply goes to this request, replacing the one handed out before.
      m_responseCallback = next.callback;
      return [next](lua_State* L) {
        // The hold on the node's reading ends only as the values are pushed for the test.
        if (next.taken) next.taken();
        lua_pushboolean(L, 1);
        JSON2LuaTable(L, next.request);
        lua_pushinteger(L, next.server + 1);
        return 3;
      };
    }
    case Wait::AsyncReply: {
      auto kept = m_receivedAsyncReplies.find(wait.number);
      if (kept == m_receivedAsyncReplies.end()) return nullptr;
      JSONObject reply = std::move(kept->second);
      // A kept reply is given once; it is not there for a second wait on the same number.
      m_receivedAsyncReplies.erase(kept);
      return [reply](lua_State* L) {
        lua_pushboolean(L, 1);
        JSON2LuaTable(L, reply);
        return 2;
      };
    }
    // A sleep has no event to look for; its timer ends it.
    case Wait::Sleep:
      break;
  }
  return nullptr;
}

CShared::PushValues CShared::Arm(const Wait& wait) {
  if (PushValues event = TakeEvent(wait)) return event;
  ReachStep(HarnessStep::WaitFoundNothing);
  switch (wait.kind) {
    case Wait::NodeConnected:
      m_waitingAllConnected = true;
      if (wait.timeoutMs > 0) TimeOutWait(wait.timeoutMs, StopWaitingNode, PushNodeTimeOut);
      break;
    case Wait::Request:
      m_waitingRequest = true;
      // A time-out gives true alone, with no request after it, whereas a node wait gives false and
      // a message.
      if (wait.timeoutMs > 0) TimeOutWait(wait.timeoutMs, StopWaitingRequest, PushTrue);
      break;
    case Wait::AsyncReply:
      m_waitingAsyncReply = wait.number;
      if (wait.timeoutMs > 0) TimeOutWait(wait.timeoutMs, StopWaitingReply, PushTrue);
      break;
    case Wait::Sleep:
      m_isSleeping = true;
      // Set even for 0 ms: without a timer nothing would resume the sleeping test.
      TimeOutWait(wait.timeoutMs, StopSleeping, PushTrue);
      break;
  }
  return nullptr;
}

void CShared::TimeOutWait(int delayMs, bool (*stopWaiting)(CShared&), const PushValues& timedOut) {
  const int ticket = m_ticket;
  AsyncCall(
      weak_from_this(),
      [ticket, stopWaiting, timedOut](CShared& self) {
        ReachStep(HarnessStep::TimeOutCame);
        {
          std::lock_guard<std::recursive_mutex> lock(self.m_luaMutex);
          // Example: a wait armed at ticket 5 gets its event and the resume makes it 6; the old
          // timer then stops here, even if a new wait of the same kind is armed. The ticket is
          // compared first, as stopWaiting would disarm that new wait. The second check covers an
          // event that has cleared the flag but whose posted resume has not run yet.
          if (self.m_ticket != ticket || !stopWaiting(self)) return;
        }
        self.ResumeCoroutine(timedOut);
      },
      delayMs);
}

}  // namespace Routelet
