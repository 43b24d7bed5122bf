#include "LuaReporters.h"

#include "LuaStringValue.h"

#include <luagate.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

namespace Mibpost {

const char* const kSimplePost = "SimpleReporterCallback";
const char* const kTablePost = "TableReporterCallback";

namespace {

// The requests in flight of the whole process, by id; ids are never reused.
template <class Response>
class CRequests {
 public:
  static uintptr_t Add(const std::shared_ptr<Response>& response) {
    static std::atomic<uintptr_t> s_lastId{0};
    const uintptr_t id = ++s_lastId;
    std::lock_guard<std::mutex> lock(Mutex());
    Map()[id] = response;
    return id;
  }
  // The request posted with this id and key, taken out of the table (a second
  // post of it finds nothing); null when there is none.
  static std::shared_ptr<Response> Take(uintptr_t id, int key) {
    std::lock_guard<std::mutex> lock(Mutex());
    const auto found = Map().find(id);
    if (found == Map().end() || found->second->CallbackKey() != key) return nullptr;
    std::shared_ptr<Response> response = std::move(found->second);
    Map().erase(found);
    return response;
  }
  static void Remove(uintptr_t id) {
    std::lock_guard<std::mutex> lock(Mutex());
    Map().erase(id);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex s_mutex;
    return s_mutex;
  }
  static std::map<uintptr_t, std::shared_ptr<Response>>& Map() {
    static std::map<uintptr_t, std::shared_ptr<Response>> s_requests;
    return s_requests;
  }
};

// Entry i of a list from a scalar reporter's table; false for keys that are
// no index (not a whole number from 0 to 2^32-1).
bool ReadIndex(lua_State* L, int index, uint32_t& value) {
  if (lua_type(L, index) != LUA_TNUMBER) return false;
  const lua_Number number = lua_tonumber(L, index);
  if (!(number >= 0 && number <= 4294967295.0) || number != std::floor(number)) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

void ReadResult(lua_State* L, int result, NSNMPPoint::CSimpleList& list) {
  std::string text;
  if (!lua_istable(L, result)) {
    if (LuaStringValue(L, result, text)) list.Insert(0, text);
    return;
  }
  lua_pushnil(L);
  while (lua_next(L, result)) {
    uint32_t index = 0;
    if (ReadIndex(L, -2, index) && LuaStringValue(L, -1, text)) list.Insert(index, text);
    lua_pop(L, 1);
  }
}

void ReadResult(lua_State* L, int result, std::vector<NSNMPPoint::CTableRow>& rows) {
  if (!lua_istable(L, result)) return;
  lua_pushnil(L);
  while (lua_next(L, result)) {
    if (lua_istable(L, -1)) {
      const int row = lua_gettop(L);
      NSNMPPoint::CTableRow tableRow;
      std::string column;
      std::string value;
      lua_pushnil(L);
      while (lua_next(L, row)) {
        if (LuaStringValue(L, -2, column) && LuaStringValue(L, -1, value)) tableRow.Insert(column, value);
        lua_pop(L, 1);
      }
      rows.push_back(std::move(tableRow));
    }
    lua_pop(L, 1);
  }
}

// Runs the Lua function of the request posted as (key, handle) and answers it.
template <class Response>
int RunReporter(lua_State* L) {
  // No request is posted under a key that no int holds: cut, 2^32 + k would be key k.
  const std::optional<int> key = LuaGate::tointeger<int>(LuaGate::checknumber(L, 1));
  LuaGate::checktype(L, 2, LUA_TLIGHTUSERDATA);
  const auto id = reinterpret_cast<uintptr_t>(lua_touserdata(L, 2));
  std::shared_ptr<Response> response = key ? CRequests<Response>::Take(id, *key) : nullptr;
  if (response && !response->Answered()) {
    decltype(std::declval<Response&>().Wait({})) list;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, *key);
    // Without a message handler: a failing reporter simply answers empty. Only
    // the first result counts (none reads as nil, an empty answer), so only
    // that one is kept, which also leaves stack room for reading it.
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0) ReadResult(L, top + 1, list);
    lua_settop(L, top);
    response->Answer(std::move(list));
  }
  lua_pushboolean(L, 1);
  return 1;
}

}  // namespace

template <class Interface, class Response, const char* const* kPost>
typename LuaReporter<Interface, Response, kPost>::List LuaReporter<Interface, Response, kPost>::get() {
  auto response = std::make_shared<Response>(m_callbackKey);
  const uintptr_t id = CRequests<Response>::Add(response);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) {
      CRequests<Response>::Remove(id);
      return List();
    }
    m_responseHandlers[id] = response;
  }
  const auto deadline = std::chrono::steady_clock::now() + kReporterWait;
  if (!m_host.Post(*kPost, m_callbackKey, reinterpret_cast<void*>(id))) response->Answer(List());
  List answer = response->Wait(deadline);
  CRequests<Response>::Remove(id);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_responseHandlers.erase(id);
  return answer;
}

template <class Interface, class Response, const char* const* kPost>
void LuaReporter<Interface, Response, kPost>::TimeoutRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closing = true;
  for (auto& request : m_responseHandlers) request.second->Answer(List());
}

template class LuaReporter<NSNMPPoint::ISNMPSimpleObject, LuaSimpleResponse, &kSimplePost>;
template class LuaReporter<NSNMPPoint::ISNMPTableObject, LuaTableResponse, &kTablePost>;

int SimpleReporterCallback(lua_State* L) { return RunReporter<LuaSimpleResponse>(L); }
int TableReporterCallback(lua_State* L) { return RunReporter<LuaTableResponse>(L); }

}  // namespace Mibpost
