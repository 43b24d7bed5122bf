/*
 * Carries a work function from a posting thread to the Lua thread and brings an integer answer
 * back. post() lists the record in s_posted and gives the host its address; Exec takes it off the
 * list and runs the work in a protected call. The work can hand out a completion function, which
 * calls set() and wakes wait(). The helpers at the end check and convert script arguments.
 */
#include "NorvikCallback.h"

#include "ModuleState.h"
#include "Trace.h"
#include "luagate.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace Shortwire {

namespace {

std::atomic<int64_t> s_waitLimitMs{60000};

// Records posted and not yet run, by the address the host hands back.
std::mutex s_postedMutex;
// Each entry owns its record, since the host holds only a bare address.
std::unordered_map<const void*, std::shared_ptr<NorvikCallback>> s_posted;

// Finding and erasing under one lock lets a posting run at most once. An address not listed gives
// null and is never dereferenced.
std::shared_ptr<NorvikCallback> TakePosted(const void* pointer) {
  std::lock_guard<std::mutex> lock(s_postedMutex);
  auto found = s_posted.find(pointer);
  if (found == s_posted.end()) return nullptr;
  std::shared_ptr<NorvikCallback> record = std::move(found->second);
  s_posted.erase(found);
  return record;
}

const char* const kHolderMetatable = "shortwire.NorvikCallback.holder";

using Holder = std::shared_ptr<NorvikCallback>;

// Ends only the shared ownership; Lua frees the userdata memory itself.
int DestroyHolder(lua_State* L) {
  static_cast<Holder*>(lua_touserdata(L, 1))->~Holder();
  return 0;
}

// NorvikExec_End; upvalues: the record's holder, the answer to anything
// given that is not a number or is no result.
int CompletionFunction(lua_State* L) {
  SHORTWIRE_TRACE("NorvikExec_End");
  const int32_t refusal = static_cast<int32_t>(lua_tointeger(L, lua_upvalueindex(2)));
  // done(2.9) answers 2 and done() answers 0. done(nil) and done("5") get the refusal: nil counts
  // as an argument, and the type test does not convert strings.
  int32_t answer = 0;
  if (lua_type(L, 1) == LUA_TNUMBER)
    answer = ResultFromNumber(lua_tonumber(L, 1)).value_or(refusal);
  else if (lua_gettop(L) > 0)
    answer = refusal;
  static_cast<Holder*>(lua_touserdata(L, lua_upvalueindex(1)))->get()->set(answer);
  return 0;
}

// Runs under lua_cpcall with the record as its light userdata.
int RunWork(lua_State* L) {
  auto* record = static_cast<NorvikCallback*>(lua_touserdata(L, 1));
  // The work starts with an empty stack, without the record pointer.
  lua_settop(L, 0);
  int status = 0;
  try {
    status = record->m_function(L, *record);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    status = 1;
  }
  // Raised only here, after the catch block has ended, because lua_error may jump past C++
  // cleanup.
  return status != 0 ? lua_error(L) : 0;
}

// 0, or 1 with the work function's error value on top.
int RunPosted(lua_State* L) {
  LuaGate::checkinteger(L, 1);
  LuaGate::checktype(L, 2, LUA_TLIGHTUSERDATA);
  SHORTWIRE_TRACE("exec");
  // This local owner keeps the record alive while the work runs, even if the waiter has given up.
  std::shared_ptr<NorvikCallback> record = TakePosted(lua_touserdata(L, 2));
  if (!record) LuaGate::argerror(L, 2, "no callback record of this module waits to run");
  return lua_cpcall(L, RunWork, record.get()) != 0 ? 1 : 0;
}

}  // namespace

std::shared_ptr<NorvikCallback> NorvikCallback::Make(Work work) {
  return std::shared_ptr<NorvikCallback>(new NorvikCallback(std::move(work)));
}

bool NorvikCallback::post() {
  SHORTWIRE_TRACE("post");
  {
    std::lock_guard<std::mutex> lock(s_postedMutex);
    // Listed before posting, because the Lua thread may run Exec before PostToHost returns.
    s_posted[this] = shared_from_this();
  }
  if (PostToHost(this)) return true;
  // Never run: it must not stay listed.
  TakePosted(this);
  return false;
}

void NorvikCallback::wait() {
  // One fixed deadline, so spurious wakeups do not lengthen the wait. An answer set before this
  // call ends it at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_waitLimitMs.load());
  std::unique_lock<std::mutex> lock(m_sync.Mutex);
  m_sync.Condition.wait_until(lock, deadline, [this] { return m_answered; });
}

// A record the host refused is answered by nobody: waiting would only hold
// the caller to the limit.
void NorvikCallback::post_and_wait() {
  if (post()) wait();
}

// The first answer stands: the waiter may have acted on it already.
void NorvikCallback::set(int32_t result) {
  {
    std::lock_guard<std::mutex> lock(m_sync.Mutex);
    if (m_answered) return;
    m_result = result;
    m_answered = true;
  }
  m_sync.Condition.notify_all();
}

// Reads 0 until an answer arrives, so only answered() tells an answer of 0 from none.
int32_t NorvikCallback::result() const {
  std::lock_guard<std::mutex> lock(m_sync.Mutex);
  return m_result;
}

bool NorvikCallback::answered() const {
  std::lock_guard<std::mutex> lock(m_sync.Mutex);
  return m_answered;
}

void NorvikCallback::SetWaitLimit(std::chrono::milliseconds limit) { s_waitLimitMs = limit.count(); }

void NorvikCallback::PushCompletion(lua_State* L, int32_t failAnswer) {
  void* memory = lua_newuserdata(L, sizeof(Holder));
  // The holder is built before the metatable is attached, so __gc cannot run on raw memory.
  new (memory) Holder(shared_from_this());
  if (luaL_newmetatable(L, kHolderMetatable)) {
    lua_pushcfunction(L, DestroyHolder);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pushinteger(L, failAnswer);
  lua_pushcclosure(L, CompletionFunction, 2);
}

int NorvikCallback::Exec(lua_State* L) {
  // The error is raised after CallGuarded returns, when RunPosted's locals are already gone.
  if (LuaGate::CallGuarded(L, [L] { return RunPosted(L); }) != 0) return lua_error(L);
  return 0;
}

void SetLuaCallback(lua_State* L, int& ref) {
  if (lua_type(L, -1) != LUA_TFUNCTION) throw std::runtime_error("Callback must be a function");
  // luaL_ref pops the copy, so the caller's stack stays as it was. The old reference is released
  // only once the new one is stored.
  lua_pushvalue(L, -1);
  const int stored = luaL_ref(L, LUA_REGISTRYINDEX);
  if (ref != LUA_NOREF && ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  ref = stored;
}

const char* const kCallbacksNeedNorvik = "Callbacks can only be set when running with Norvik";

std::string StringArgument(lua_State* L, int index) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, index, &length);
  return std::string(text, length);
}

uint32_t TimeoutArgument(lua_State* L, int index) {
  const int64_t wait = LuaGate::optclampedinteger<int64_t>(L, index, 5000);
  const int64_t longest = std::numeric_limits<uint32_t>::max();
  // For example, -1 becomes 4294967295 and -4294967295 becomes 1, while -4294967296 is past the
  // end and gives the maximum.
  return wait > longest || wait < -longest ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(wait);
}

std::optional<int32_t> ResultFromNumber(lua_Number number) { return LuaGate::tointeger<int32_t>(number); }

}  // namespace Shortwire
