/*
 * Carries calls from native threads to the Lua thread through a locked queue. A post enters by the
 * function of its host's slot, is queued by Post, and waits until Pump or Close swaps the queue
 * out and hands each entry to Run, which calls Dispatch under lua_pcall. Locks are taken in the
 * order s_slotMutex, then m_mutex, and neither is held while Lua runs, so a called function may
 * post again.
 */
#include "TestHost.h"

#include "Spin.h"

#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Norvik {

namespace {

// The live hosts by slot; a post function only knows its slot number. The
// lock is held across a post so that a host cannot go away under it.
std::mutex s_slotMutex;
std::array<CTestHost*, CTestHost::kMaxHosts> s_hosts{};

template <std::size_t Slot>
bool PostToSlot(const char* module, const char* function, int key, void* pointer) {
  std::lock_guard<std::mutex> lock(s_slotMutex);
  CTestHost* host = s_hosts[Slot];
  return host && host->Post(module, function, key, pointer);
}

template <std::size_t... Slots>
constexpr std::array<bool (*)(const char*, const char*, int, void*), sizeof...(Slots)> PostFunctions(
    std::index_sequence<Slots...>) {
  return {&PostToSlot<Slots>...};
}

// One distinct function per slot, so the plain function pointer in the record is enough to find
// the host.
constexpr auto s_postFunctions = PostFunctions(std::make_index_sequence<CTestHost::kMaxHosts>());

// Runs as a protected call: (module, function, key, pointer).
int Dispatch(lua_State* L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_pushvalue(L, 1);
  lua_gettable(L, -2);
  if (!lua_istable(L, -1)) return luaL_error(L, "module '%s' is not loaded", lua_tostring(L, 1));
  lua_pushvalue(L, 2);
  lua_gettable(L, -2);
  if (!lua_isfunction(L, -1))
    return luaL_error(L, "module '%s' has no function '%s'", lua_tostring(L, 1), lua_tostring(L, 2));
  lua_pushvalue(L, 3);
  lua_pushvalue(L, 4);
  lua_call(L, 2, 0);
  return 0;
}

}  // namespace

CTestHost::CTestHost(lua_State* state) : L(state) {
  std::lock_guard<std::mutex> lock(s_slotMutex);
  // Stops at the first free slot: with 0 and 1 taken, m_slot becomes 2. With none free it ends at
  // kMaxHosts, which must not be used as an index.
  for (m_slot = 0; m_slot < kMaxHosts && s_hosts[m_slot]; ++m_slot) {
  }
  if (m_slot == kMaxHosts) throw std::runtime_error("more than 8 live Norvik test hosts");
  s_hosts[m_slot] = this;
  m_record.interface_version = kInterfaceVersion;
  m_record.norvik_post = s_postFunctions[m_slot];
}

CTestHost::~CTestHost() {
  // Has to come before the lock: calls that Close runs may post through this slot, and s_slotMutex
  // is not recursive.
  Close();
  std::lock_guard<std::mutex> lock(s_slotMutex);
  s_hosts[m_slot] = nullptr;
}

void CTestHost::Install(const CInstall& how) {
  if (!how.norvik) {
    lua_pushnil(L);
    lua_setglobal(L, "process");
    return;
  }
  lua_newtable(L);
  NorvikModuleInterface record = m_record;
  record.interface_version = how.version;
  switch (how.api) {
    case CInstall::Api::Full:
      std::memcpy(lua_newuserdata(L, sizeof record), &record, sizeof record);
      break;
    case CInstall::Api::Short:
      std::memcpy(lua_newuserdata(L, sizeof record.interface_version), &record.interface_version,
                  sizeof record.interface_version);
      break;
    case CInstall::Api::Light:
      // Points at a complete record, so only the userdata's type gives a load check reason to
      // refuse it.
      lua_pushlightuserdata(L, &m_record);
      break;
    case CInstall::Api::Missing:
      lua_pushnil(L);
      break;
  }
  lua_setfield(L, -2, "module_api");
  lua_getglobal(L, "debug");
  lua_getfield(L, -1, "traceback");
  // The stack holds the process table, debug and traceback, so -3 is the process table.
  lua_setfield(L, -3, "traceback");
  lua_pop(L, 1);
  lua_setglobal(L, "process");
}

bool CTestHost::Post(const char* module, const char* function, int key, void* pointer) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    m_queue.push_back(CPost{module, function, key, pointer});
    m_queued.store(m_queue.size(), std::memory_order_release);
  }
  m_posted.notify_one();
  return true;
}

int CTestHost::Pump(int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int calls = 0;
  // Like the network library's workers, spin briefly before sleeping: a post
  // that comes within microseconds is run without a wake-up.
  if (waitMs > 0) NNetwork::SpinIfIdle([this] { return m_queued.load(std::memory_order_acquire) > 0; }, std::chrono::microseconds(100));
  for (;;) {
    std::deque<CPost> batch;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Only the first round waits; later ones take what the calls themselves or other threads
      // have queued since. With waitMs 0 the predicate is still tested, so posts already queued
      // run.
      if (calls == 0) m_posted.wait_until(lock, deadline, [this] { return !m_queue.empty(); });
      batch.swap(m_queue);
      m_queued.store(0, std::memory_order_release);
    }
    if (batch.empty()) return calls;
    for (const CPost& post : batch) Run(post);
    calls += static_cast<int>(batch.size());
    // Tested between batches, so a batch taken from the queue is run whole even past the deadline.
    // Three posts, one of which posts again, give batches of 3 and 1 and a result of 4 if time
    // allows.
    if (std::chrono::steady_clock::now() >= deadline) return calls;
  }
}

std::size_t CTestHost::Pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size();
}

std::vector<std::string> CTestHost::TakeErrors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::exchange(m_errors, {});
}

void CTestHost::Close() {
  for (;;) {
    std::deque<CPost> batch;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_queue.empty()) {
        // Set under the same lock that found the queue empty, so no post can slip in between and
        // be accepted but never run.
        m_closed = true;
        return;
      }
      batch.swap(m_queue);
      m_queued.store(0, std::memory_order_release);
    }
    for (const CPost& post : batch) Run(post);
  }
}

// Call it without m_mutex, which it locks itself to record an error.
void CTestHost::Run(const CPost& post) {
  const int top = lua_gettop(L);
  lua_getglobal(L, "debug");
  lua_getfield(L, -1, "traceback");
  lua_remove(L, -2);
  const int handler = lua_gettop(L);
  lua_pushcfunction(L, Dispatch);
  lua_pushlstring(L, post.module.data(), post.module.size());
  lua_pushlstring(L, post.function.data(), post.function.size());
  lua_pushinteger(L, post.key);
  lua_pushlightuserdata(L, post.pointer);
  if (lua_pcall(L, 4, 0, handler) != 0) {
    const char* message = lua_tostring(L, -1);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.emplace_back(message ? message : "(error object is not a string)");
  }
  // Drops the handler and any error message, already copied by now, so the stack does not grow
  // from post to post.
  lua_settop(L, top);
}

}  // namespace Norvik
