/*
 * Runs an SMPP server for Lua and carries the questions of its session threads (may this user log
 * in, is this message accepted) to the script and back. Ask picks the road: AskHost posts a record
 * that calls the stored handler, while AskLua queues a task with a ticket that the script collects
 * with PollTasks and answers with ReplyCommand. The session thread blocks until an answer or a
 * refusal is there. m_syncResponses guards the waiting and expired tickets, the host records and
 * the closing flag; each response has a lock of its own for its result.
 */
#include "LuaSMPPServer.h"

#include "ModuleState.h"
#include "Spin.h"
#include "Trace.h"

#include <atomic>
#include <optional>
#include <stdexcept>

namespace Shortwire {

namespace {

const char* const kNotStarted = "Server is not started";
// How many given-up tickets are remembered, so the list cannot grow without end. When number 4097
// joins, the oldest is forgotten, and a late reply to that one throws instead of staying quiet.
constexpr std::size_t kExpiredKept = 4096;

// How long AskLua waits for a reply, in milliseconds. It is atomic because session threads read it
// while SetPollWaitLimit may change it; a new limit counts for requests made after it.
std::atomic<int64_t> s_pollWaitMs{10000};

// A value is a flag, a number and a text; the flag tells PollTasks which of the other two to push.
CLuaSMPPServer::PendingTask::Value Number(int64_t value) { return {false, static_cast<int32_t>(value), {}}; }
CLuaSMPPServer::PendingTask::Value Text(const std::string& value) { return {true, 0, value}; }

void PushText(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

// Calls the request handler stored under ref with the host's traceback as
// message handler, the arguments that pushArguments pushes and the completion
// function last. 0 when it ran; 1 with the error value on top when it failed
// or is missing, the record then answered with the refusal.
template <class PushArguments>
int CallRequestHandler(lua_State* L, NorvikCallback& record, int ref, int32_t refusal, const char* name,
                       const PushArguments& pushArguments) {
  // Remembered so that the paths below can bring the stack back to where it was.
  const int top = lua_gettop(L);
  if (ref != LUA_NOREF) lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  // The reference is tested first because nothing was pushed for LUA_NOREF, and lua_isfunction
  // would then judge whatever lay on top before.
  if (ref == LUA_NOREF || !lua_isfunction(L, -1)) {
    lua_settop(L, top);
    record.set(refusal);
    lua_pushfstring(L, "shortwire: no %s handler is set", name);
    return 1;
  }
  // The traceback goes below the function: its index is taken where it lands.
  int handler = 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, PcallErrorHandler());
  if (lua_isfunction(L, -1)) {
    // Swaps the two: with top at 4, the function was at 5 and the traceback at 6; now the
    // traceback is at 5, which is top + 1, and the function at 6, just below its arguments.
    lua_insert(L, -2);
    handler = top + 1;
  } else {
    lua_pop(L, 1);
  }
  // pushArguments must return exactly the number of values it pushed, since lua_pcall finds the
  // function by counting down from the top: validateUser gives 5, and the completion function
  // makes 6.
  const int count = pushArguments();
  record.PushCompletion(L, refusal);
  if (lua_pcall(L, count + 1, 1, handler) != 0) {
    record.set(refusal);
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    return 1;
  }
  // Drops the handler's return value too: AskHost takes the answer from the record, not from what
  // the function returns.
  lua_settop(L, top);
  return 0;
}

}  // namespace

const char CLuaSMPPServer::className[] = "Server";

const CLuaSMPPServer::RegType CLuaSMPPServer::methods[] = {
    {"Start", &CLuaSMPPServer::Start},
    {"Stop", &CLuaSMPPServer::Stop},
    {"DeliverMessage", &CLuaSMPPServer::DeliverMessage},
    {"ReplyCommand", &CLuaSMPPServer::ReplyCommand},
    {"PollTasks", &CLuaSMPPServer::PollTasks},
    {nullptr, nullptr}};

// Write-only: reading any of them gives nil.
const CLuaSMPPServer::RegType CLuaSMPPServer::getters[] = {{nullptr, nullptr}};

const CLuaSMPPServer::RegType CLuaSMPPServer::setters[] = {
    {"dataCoding", &CLuaSMPPServer::SetDataCoding},
    {"validateUser", &CLuaSMPPServer::SetValidateUser},
    {"deliverMessage", &CLuaSMPPServer::SetDeliverMessage},
    {"onUserDisconnected", &CLuaSMPPServer::SetOnUserDisconnected},
    {nullptr, nullptr}};

void CLuaSMPPServer::SetPollWaitLimit(std::chrono::milliseconds limit) { s_pollWaitMs = limit.count(); }

// Opens no port; Start does that. The callback object reaches this one through m_owner, so the
// library server must be stopped before this object goes, which the destructor does.
CLuaSMPPServer::CLuaSMPPServer(lua_State*) : m_callbacks(std::make_shared<CLuaCallbacks>()) {
  SHORTWIRE_TRACE("CLuaSMPPServer");
  m_callbacksImpl = std::make_shared<CSMSCCallbackImpl>(this);
}

CLuaSMPPServer::~CLuaSMPPServer() {
  SHORTWIRE_TRACE("~CLuaSMPPServer");
  StopServer();
}

// Gives the references back while a Lua state is at hand, as the destructor has none. A request
// record that still runs between this and the end of the object finds LUA_NOREF, and
// CallRequestHandler refuses it.
int CLuaSMPPServer::gc_T(lua_State* L) {
  if (test(L, 1)) {
    auto* memory = static_cast<userdataType*>(lua_touserdata(L, 1));
    if (memory->collectable && memory->pT) memory->pT->ReleaseCallbacks(L);
  }
  return HybridObjectWithProperties<CLuaSMPPServer>::gc_T(L);
}

void CLuaSMPPServer::ReleaseCallbacks(lua_State* L) {
  for (int* ref : {&m_callbacks->m_onValidateUser, &m_callbacks->m_onDeliverMessage, &m_callbacks->m_onUserDisconnected}) {
    if (*ref != LUA_NOREF && *ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
    *ref = LUA_NOREF;
  }
}

// Waiters, and what the sessions still ask while they drain, are refused
// first, so stopping the library server (which joins the sessions) is quick
// and never waits on this very thread; then nothing of ours is reachable.
void CLuaSMPPServer::StopServer() {
  RefuseWaiters();
  // There may be no server, as Start and the destructor call this without looking first.
  if (m_server) m_server->Stop();
  m_server.reset();
  std::lock_guard<std::mutex> lock(m_syncResponses);
  // Kept true since RefuseWaiters, so that a session asking while the server stops is refused
  // instead of waiting for a script that is busy here. Cleared at the end so that Start can serve
  // requests again.
  m_closing = false;
}

// Answers whoever waits with the refusal that belongs to the request. The maps are swapped out
// under the lock and the waiters woken after it is released, because a woken AskHost needs the
// same lock to remove its entry.
void CLuaSMPPServer::RefuseWaiters() {
  std::map<int64_t, std::shared_ptr<PendingResponse>> responses;
  std::map<std::shared_ptr<NorvikCallback>, int32_t> records;
  {
    std::lock_guard<std::mutex> lock(m_syncResponses);
    // Set in the same locked step that empties the maps: a request is either already in them and
    // refused below, or comes later and sees the flag. None can slip in between.
    m_closing = true;
    // Their tasks may still be polled: a reply to one stays quiet.
    for (const auto& entry : m_pendingResponses) Expire(entry.first);
    responses.swap(m_pendingResponses);
    records.swap(m_hostWaits);
  }
  for (auto& entry : responses) {
    {
      std::lock_guard<std::mutex> lock(entry.second->sync.Mutex);
      // The waiter goes by answered, read under this lock; answeredSoon only ends its spinning
      // early.
      entry.second->result = entry.second->refusal;
      entry.second->answered = true;
      entry.second->answeredSoon = true;
    }
    entry.second->sync.Condition.notify_all();
  }
  for (const auto& entry : records) entry.first->set(entry.second);
}

// The caller must hold m_syncResponses. The set lets ReplyCommand look a ticket up, and the queue
// beside it keeps the order in which to forget; both must hold the same tickets. A ticket comes
// here once, as both callers take it out of m_pendingResponses under the same lock.
void CLuaSMPPServer::Expire(int64_t ticket) {
  m_expired.insert(ticket);
  m_expiredOrder.push_back(ticket);
  if (m_expiredOrder.size() > kExpiredKept) {
    m_expired.erase(m_expiredOrder.front());
    m_expiredOrder.pop_front();
  }
}

// Methods.

int CLuaSMPPServer::Start(lua_State* L) {
  const std::optional<uint16_t> port = LuaGate::tointeger<uint16_t>(LuaGate::checknumber(L, 2));
  if (!port) throw std::runtime_error("Port should be a number greater than zero and less than 65535");
  // Comes after the port check, so a bad argument leaves a running server alone, and before the
  // new server starts, so that the same port can be opened again.
  StopServer();
  auto server = std::make_shared<libsmpp::CSMPPServer>(m_callbacksImpl, *port, 0);
  // The coding is handed over only here, so assigning dataCoding while the server runs counts from
  // the next Start; 0 leaves the library's own setting.
  if (m_dataCoding != 0) server->SetEnconding(m_dataCoding);
  if (server->Start() != 0) throw std::runtime_error("Failed to open port");
  // Set only after a good start. When the port cannot be opened the earlier server is already
  // gone, and the object counts as not started.
  m_server = server;
  return 0;
}

int CLuaSMPPServer::Stop(lua_State*) {
  if (!m_server) throw std::runtime_error(kNotStarted);
  StopServer();
  return 0;
}

// Sends a message out through the running server; the deliverMessage property is the other
// direction, the handler for messages that come in.
int CLuaSMPPServer::DeliverMessage(lua_State* L) {
  if (!m_server) throw std::runtime_error(kNotStarted);
  const std::string from = StringArgument(L, 2);
  const std::string to = StringArgument(L, 3);
  const std::string text = StringArgument(L, 4);
  lua_pushinteger(L, m_server->SendMessage(from, to, text));
  return 1;
}

int CLuaSMPPServer::ReplyCommand(lua_State* L) {
  // A number that no ticket can be is a ticket that is not waiting.
  const std::optional<int64_t> ticket = LuaGate::tointeger<int64_t>(LuaGate::checknumber(L, 2));
  if (!ticket) throw std::runtime_error("Invalid ticket");
  // Counting the arguments tells a missing answer from an explicit nil: ReplyCommand(ticket)
  // answers 0, while ReplyCommand(ticket, nil) refuses.
  const bool given = lua_gettop(L) >= 3;
  // lua_isnumber also accepts a text that reads as a number, so "0" answers like 0.
  const std::optional<int32_t> value =
      given && lua_isnumber(L, 3) ? ResultFromNumber(lua_tonumber(L, 3)) : std::nullopt;
  std::shared_ptr<PendingResponse> response;
  bool expired = false;
  {
    std::lock_guard<std::mutex> lock(m_syncResponses);
    auto found = m_pendingResponses.find(*ticket);
    if (found != m_pendingResponses.end()) {
      // Taking the entry out under the lock gives this call the sole right to answer: the waiter
      // can no longer give up on it, and a second reply to the same ticket throws.
      response = std::move(found->second);
      m_pendingResponses.erase(found);
    } else {
      expired = m_expired.count(*ticket) != 0;
    }
  }
  if (!response) {
    if (expired) return 0;  // its waiter gave up already: nothing to answer
    throw std::runtime_error("Invalid ticket");
  }
  {
    std::lock_guard<std::mutex> lock(response->sync.Mutex);
    // Fail closed: an answer that is given but is no number, or no result, refuses.
    response->result = !given ? 0 : value.value_or(response->refusal);
    response->answered = true;
    response->answeredSoon = true;
  }
  // The shared pointer keeps the response alive here even if its waiter has already seen the
  // answer and returned.
  response->sync.Condition.notify_all();
  return 0;
}

int CLuaSMPPServer::PollTasks(lua_State* L) {
  if (RunningWithNorvik()) throw std::runtime_error("Not valid when running with Norvik");
  if (!m_server || !m_server->IsRunning()) throw std::runtime_error(kNotStarted);
  const uint32_t timeout = TimeoutArgument(L, 2);
  // When nothing comes within the time-out the script gets an empty table, not nil, so it can loop
  // over the result without a test.
  const std::vector<PendingTask> tasks = m_eventQueue.pop_all(timeout);
  LuaGate::checkstack(L, 4, "too many tasks");
  lua_createtable(L, static_cast<int>(tasks.size()), 0);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // One more than the data fields, for the name: a login task has bindType, systemId, password,
    // address and ticket, so 5 + 1 = 6.
    lua_createtable(L, 0, static_cast<int>(tasks[i].data.size() + 1));
    PushText(L, tasks[i].name);
    lua_setfield(L, -2, "name");
    for (const auto& field : tasks[i].data) {
      if (field.second.isText)
        PushText(L, field.second.text);
      else
        lua_pushinteger(L, field.second.number);
      lua_setfield(L, -2, field.first.c_str());
    }
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// Properties: the value assigned is at 3.

int CLuaSMPPServer::SetDataCoding(lua_State* L) {
  const std::optional<int> coding = LuaGate::tointeger<int>(LuaGate::checknumber(L, 3));
  if (!coding) throw std::runtime_error("Invalid value");
  switch (*coding) {
    case libsmpp::DATA_CODING_DEFAULT:
    case libsmpp::DATA_CODING_GSM0338:
    case libsmpp::DATA_CODING_LATIN1:
    case libsmpp::DATA_CODING_UNICODE:
    case libsmpp::DATA_CODING_UTF8:
      m_dataCoding = *coding;
      return 0;
    default:
      throw std::runtime_error("Invalid value");
  }
}

int CLuaSMPPServer::SetValidateUser(lua_State* L) {
  // Refused in poll mode, where requests go to PollTasks and a stored handler would not be called.
  // The same holds for the two setters that follow.
  if (!RunningWithNorvik()) throw std::runtime_error(kCallbacksNeedNorvik);
  SetLuaCallback(L, m_callbacks->m_onValidateUser);
  return 0;
}

int CLuaSMPPServer::SetDeliverMessage(lua_State* L) {
  if (!RunningWithNorvik()) throw std::runtime_error(kCallbacksNeedNorvik);
  SetLuaCallback(L, m_callbacks->m_onDeliverMessage);
  return 0;
}

int CLuaSMPPServer::SetOnUserDisconnected(lua_State* L) {
  if (!RunningWithNorvik()) throw std::runtime_error(kCallbacksNeedNorvik);
  SetLuaCallback(L, m_callbacks->m_onUserDisconnected);
  return 0;
}

// Requests from the library's session threads.

int32_t CLuaSMPPServer::Ask(PendingTask task, int32_t refusal, NorvikCallback::Work work) {
  // Only one of the two is used: work with Norvik, task in poll mode. The other is dropped, which
  // is why the callers fill the task in poll mode only.
  return RunningWithNorvik() ? AskHost(refusal, std::move(work)) : AskLua(std::move(task), refusal);
}

int32_t CLuaSMPPServer::AskHost(int32_t refusal, NorvikCallback::Work work) {
  const std::shared_ptr<NorvikCallback> record = NorvikCallback::Make(std::move(work));
  {
    std::lock_guard<std::mutex> lock(m_syncResponses);
    if (m_closing) return refusal;
    // Entered before the record is posted, so a stop that begins at any later moment finds it and
    // can answer it.
    m_hostWaits[record] = refusal;
  }
  record->post_and_wait();
  {
    std::lock_guard<std::mutex> lock(m_syncResponses);
    // Does nothing when RefuseWaiters has already swapped the map out.
    m_hostWaits.erase(record);
  }
  // A record can come back without an answer, as when its work finds the callbacks gone and
  // returns early; that counts as a refusal.
  return record->answered() ? record->result() : refusal;
}

int32_t CLuaSMPPServer::AskLua(PendingTask task, int32_t refusal) {
  auto response = std::make_shared<PendingResponse>();
  response->refusal = refusal;
  // Counted before the task can be polled, so a script that has the task
  // knows the limit ends no later than 10 s from then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_pollWaitMs.load());
  {
    std::lock_guard<std::mutex> lock(m_syncResponses);
    if (m_closing) return refusal;
    response->ticket = ++m_responseTicket;
    task.data["ticket"] = Number(response->ticket);
    // The ticket must be in the map before the task is pushed, or a quick reply would find no such
    // ticket. The queue's lock is taken inside m_syncResponses here, so code that holds the
    // queue's lock must not take m_syncResponses.
    m_pendingResponses[response->ticket] = response;
    m_eventQueue.push(std::move(task));
  }
  // An answer that comes within 100 microseconds may be taken without sleeping; the result itself
  // is still read under the lock below.
  NNetwork::SpinIfIdle([&] { return response->answeredSoon.load(); }, std::chrono::microseconds(100));
  {
    std::unique_lock<std::mutex> lock(response->sync.Mutex);
    if (response->sync.Condition.wait_until(lock, deadline, [&] { return response->answered; }))
      return response->result;
  }
  {
    // Time is up, and whoever takes the ticket from the map decides. If it is still there, this
    // thread gives up; if not, ReplyCommand or RefuseWaiters has it.
    std::lock_guard<std::mutex> lock(m_syncResponses);
    auto found = m_pendingResponses.find(response->ticket);
    if (found != m_pendingResponses.end() && found->second == response) {
      // Given up: the ticket leaves the map, and a late reply to it stays quiet.
      m_pendingResponses.erase(found);
      Expire(response->ticket);
      return refusal;
    }
  }
  // A reply took it from the map as the time ran out: its answer is on the way.
  std::unique_lock<std::mutex> lock(response->sync.Mutex);
  // No deadline is needed: the thread that took the ticket goes straight on to set answered and
  // notify.
  response->sync.Condition.wait(lock, [&] { return response->answered; });
  return response->result;
}

libsmpp::LoginResult CLuaSMPPServer::CSMSCCallbackImpl::ValidateUser(uint32_t connectionId, libsmpp::BindType bindType,
                                                                     const std::string& systemId,
                                                                     const std::string& password,
                                                                     const std::string& addressRange) {
  PendingTask task;
  // These keys, with the ticket that AskLua adds, are what the script sees in the task.
  if (!RunningWithNorvik()) {
    task.name = "ValidateUser";
    task.data["bindType"] = Number(bindType);
    task.data["systemId"] = Text(systemId);
    task.data["password"] = Text(password);
    task.data["address"] = Text(addressRange);
  }
  const std::weak_ptr<CLuaCallbacks> callbacks = m_owner->m_callbacks;
  const int32_t answer = m_owner->Ask(
      std::move(task), libsmpp::LOGIN_RESULT_FAIL,
      [callbacks, connectionId, bindType, systemId, password, addressRange](lua_State* L, NorvikCallback& record) {
        const std::shared_ptr<CLuaCallbacks> live = callbacks.lock();
        if (!live) return 0;  // collected: its waiter was refused then
        return CallRequestHandler(L, record, live->m_onValidateUser, libsmpp::LOGIN_RESULT_FAIL, "validateUser", [&] {
          // This is the order in which the validateUser handler receives its arguments; the
          // completion function follows as the sixth.
          lua_pushinteger(L, connectionId);
          lua_pushinteger(L, bindType);
          PushText(L, systemId);
          PushText(L, password);
          PushText(L, addressRange);
          return 5;
        });
      });
  return static_cast<libsmpp::LoginResult>(answer);
}

libsmpp::DeliveryResult CLuaSMPPServer::CSMSCCallbackImpl::DeliverMessage(uint32_t connectionId,
                                                                          const std::string& from,
                                                                          const std::string& to,
                                                                          const std::string& content) {
  PendingTask task;
  if (!RunningWithNorvik()) {
    task.name = "DeliverMessage";
    task.data["from"] = Text(from);
    task.data["to"] = Text(to);
    task.data["content"] = Text(content);
  }
  const std::weak_ptr<CLuaCallbacks> callbacks = m_owner->m_callbacks;
  // Takes the same path as a login. DELIVERY_UNKNOWN_ERROR is what the library gets when the
  // handler is missing or fails, the time runs out or the server stops.
  const int32_t answer = m_owner->Ask(
      std::move(task), libsmpp::DELIVERY_UNKNOWN_ERROR,
      [callbacks, connectionId, from, to, content](lua_State* L, NorvikCallback& record) {
        const std::shared_ptr<CLuaCallbacks> live = callbacks.lock();
        if (!live) return 0;
        return CallRequestHandler(L, record, live->m_onDeliverMessage, libsmpp::DELIVERY_UNKNOWN_ERROR,
                                  "deliverMessage", [&] {
                                    lua_pushinteger(L, connectionId);
                                    PushText(L, from);
                                    PushText(L, to);
                                    PushText(L, content);  // whole, zero bytes included
                                    return 4;
                                  });
      });
  return static_cast<libsmpp::DeliveryResult>(answer);
}

void CLuaSMPPServer::CSMSCCallbackImpl::OnUserDisconnected(uint32_t connectionId, const std::string& systemId,
                                                          libsmpp::DisconnectReason reason) {
  // A disconnection only informs, so it goes past Ask: the session thread does not wait, and the
  // task has no ticket to reply to.
  if (!RunningWithNorvik()) {
    PendingTask task;
    task.name = "UserDisconnected";
    task.data["connectionId"] = Number(connectionId);
    task.data["systemId"] = Text(systemId);
    task.data["reason"] = Number(reason);
    m_owner->m_eventQueue.push(std::move(task));
    return;
  }
  const std::weak_ptr<CLuaCallbacks> callbacks = m_owner->m_callbacks;
  NorvikCallback::Make([callbacks, connectionId, systemId, reason](lua_State* L, NorvikCallback& record) {
    const std::shared_ptr<CLuaCallbacks> live = callbacks.lock();
    if (live && live->m_onUserDisconnected != LUA_NOREF) {
      const int top = lua_gettop(L);
      lua_rawgeti(L, LUA_REGISTRYINDEX, PcallErrorHandler());
      // Here the traceback is pushed before the function, so its index is simply the current top
      // and nothing has to be swapped.
      const int handler = lua_isfunction(L, -1) ? lua_gettop(L) : 0;
      lua_rawgeti(L, LUA_REGISTRYINDEX, live->m_onUserDisconnected);
      if (lua_isfunction(L, -1)) {
        lua_pushinteger(L, connectionId);
        PushText(L, systemId);
        lua_pushinteger(L, reason);
        lua_pcall(L, 3, 0, handler);  // its errors are ignored
      }
      lua_settop(L, top);
    }
    record.set(0);
    return 0;
  })->post();
}

}  // namespace Shortwire
